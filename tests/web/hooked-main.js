// The page as the tests start it, served in place of zoetron-main.js: start()
// is given the hooks that support.js's openPage puts in place, and the page
// it returns is kept for the tests as window.zoetronPage.
import { start } from './zoetron-page.js';

window.zoetronPage = start({ hooks: window.zoetronTestHooks || {} });
