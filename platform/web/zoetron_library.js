// The web platform's side in the page: the screen mode and full screen; the
// picture is zoetron_picture.js's, the sound sound_library.js's. The page hands the module its
// elements as Module.canvas (the canvas that shows the screen) and
// Module.screenBox (the element that holds it, letterboxed, and goes full
// screen), and its AudioContext as Module.audioContext, created or resumed
// in a gesture of the user.
//
// Hooks the page may set: Module.onScreenMode(graphics), and, for tests,
// Module.onTurn(turn) at each keystroke check, Module.onKeyRead(turn, code)
// at each keystroke read.
mergeInto(LibraryManager.library, {
  zoe_js_screen_mode__deps: ['$ZOE_PICTURE'],
  zoe_js_screen_mode: function (graphics) {
    if (graphics) ZOE_PICTURE.clear();
    if (Module['onScreenMode']) Module['onScreenMode'](!!graphics);
  },

  zoe_js_toggle_fullscreen: function () {
    var box = Module['screenBox'] || (Module['canvas'] && Module['canvas'].parentElement);
    if (!box) return;
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (box.requestFullscreen) {
      box.requestFullscreen().catch(function () {});
    }
  },

  zoe_js_turn: function (turn) {
    if (Module['onTurn']) Module['onTurn'](turn);
  },

  zoe_js_key_read: function (turn, code) {
    if (Module['onKeyRead']) Module['onKeyRead'](turn, code);
  },
});
