// The web platform's side in the page: the screen mode, Web Audio and full
// screen; the picture is zoetron_picture.js's. The page hands the module its
// elements as Module.canvas (the canvas that shows the screen) and
// Module.screenBox (the element that holds it, letterboxed, and goes full
// screen), and its AudioContext as Module.audioContext, created or resumed
// in a gesture of the user.
//
// Hooks the page may set: Module.onScreenMode(graphics), and, for tests,
// Module.onTurn(turn) at each keystroke check, Module.onKeyRead(turn, code)
// at each keystroke read and Module.onAudioBlock(buffer, when, repeat) at each block
// started.
mergeInto(LibraryManager.library, {
  $ZOE: {
    sources: [],     // AudioBufferSourceNodes not yet ended
  },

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

  zoe_js_audio_time: function () {
    var context = Module['audioContext'];
    if (!context || context.state !== 'running') return -1;
    return context.currentTime;
  },

  zoe_js_audio_play__deps: ['$ZOE'],
  zoe_js_audio_play: function (samples, count, rate, repeat, when) {
    var context = Module['audioContext'];
    if (!context) return 0;
    var buffer;
    try {
      buffer = context.createBuffer(1, count * repeat, rate * repeat);
    } catch (e) {
      return 0;
    }
    var data = buffer.getChannelData(0);
    for (var i = 0, o = 0; i < count; ++i) {
      var v = (HEAPU8[samples + i] - 128) / 128;
      for (var r = 0; r < repeat; ++r) data[o++] = v;
    }
    var source = context.createBufferSource();
    source.buffer = buffer;
    source.connect(context.destination);
    source.onended = function () {
      var i = ZOE.sources.indexOf(source);
      if (i >= 0) ZOE.sources.splice(i, 1);
    };
    source.start(when);
    ZOE.sources.push(source);
    if (Module['onAudioBlock']) Module['onAudioBlock'](buffer, when, repeat);
    return 1;
  },

  zoe_js_audio_stop__deps: ['$ZOE'],
  zoe_js_audio_stop: function () {
    var list = ZOE.sources;
    ZOE.sources = [];
    for (var i = 0; i < list.length; ++i) {
      try { list[i].stop(); } catch (e) {}
    }
  },
});
