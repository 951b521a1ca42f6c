// The web platform's side in the page: the canvas, Web Audio and full
// screen. The page hands the module its elements as Module.canvas (the
// canvas that shows the screen) and Module.screenBox (the element that holds
// it, letterboxed, and goes full screen), and its AudioContext as
// Module.audioContext, created or resumed in a gesture of the user.
//
// Hooks the page may set: Module.onScreenMode(graphics), and, for tests,
// Module.onTurn(turn) at each keystroke check, Module.onKeyRead(turn, code)
// at each keystroke read.
mergeInto(LibraryManager.library, {
  $ZOE: {
    picture: null,   // 320 x 200 canvas holding the screen through the colours
    whole: null,     // the picture enlarged by a whole multiple, unsmoothed
    image: null,     // ImageData of 320 x 200
    resizeSet: false,
    shownOnce: false,  // the first picture is marked for measurements

    // The largest 4:3 area inside w x h, centred.
    area: function (w, h) {
      var aw, ah;
      if (w * 3 >= h * 4) { ah = h; aw = Math.floor(h * 4 / 3); } else { aw = w; ah = Math.floor(w * 3 / 4); }
      return { w: Math.max(aw, 1), h: Math.max(ah, 1) };
    },

    // Draws the picture into the page's canvas: by the largest whole
    // multiple that fits, without smoothing, then smoothly to 4:3.
    draw: function () {
      var canvas = Module['canvas'];
      if (!canvas || !ZOE.picture) return;
      var box = Module['screenBox'] || canvas.parentElement;
      var ratio = window.devicePixelRatio || 1;
      var cw = box ? box.clientWidth : 960, ch = box ? box.clientHeight : 720;
      var a = ZOE.area(cw, ch);
      var w = Math.max(1, Math.round(a.w * ratio)), h = Math.max(1, Math.round(a.h * ratio));
      canvas.style.width = a.w + 'px';
      canvas.style.height = a.h + 'px';
      if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
      var k = Math.max(1, Math.min(Math.floor(w / 320), Math.floor(h / 200)));
      if (!ZOE.whole) ZOE.whole = document.createElement('canvas');
      if (ZOE.whole.width !== 320 * k || ZOE.whole.height !== 200 * k) {
        ZOE.whole.width = 320 * k;
        ZOE.whole.height = 200 * k;
      }
      var wc = ZOE.whole.getContext('2d');
      wc.imageSmoothingEnabled = false;
      wc.drawImage(ZOE.picture, 0, 0, 320 * k, 200 * k);
      var c = canvas.getContext('2d');
      c.imageSmoothingEnabled = true;
      c.imageSmoothingQuality = 'medium';
      c.drawImage(ZOE.whole, 0, 0, w, h);
    },
  },

  zoe_js_present__deps: ['$ZOE'],
  zoe_js_present: function (rgba) {
    if (!ZOE.picture) {
      ZOE.picture = document.createElement('canvas');
      ZOE.picture.width = 320;
      ZOE.picture.height = 200;
      ZOE.image = ZOE.picture.getContext('2d').createImageData(320, 200);
    }
    if (!ZOE.resizeSet) {
      ZOE.resizeSet = true;
      window.addEventListener('resize', function () { ZOE.draw(); });
      document.addEventListener('fullscreenchange', function () { ZOE.draw(); });
    }
    if (!ZOE.shownOnce) {
      ZOE.shownOnce = true;
      performance.mark('zoetron-first-picture');
    }
    ZOE.image.data.set(HEAPU8.subarray(rgba, rgba + 256000));
    ZOE.picture.getContext('2d').putImageData(ZOE.image, 0, 0);
    ZOE.draw();
  },

  zoe_js_screen_mode__deps: ['$ZOE'],
  zoe_js_screen_mode: function (graphics) {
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
