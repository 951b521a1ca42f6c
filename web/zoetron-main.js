// Starts the page.
import { start } from './zoetron-page.js';

start();
