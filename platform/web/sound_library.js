// The sound driver's side in the page (platform/web/sound.cpp). The page
// hands the module its AudioContext as Module.audioContext, created or
// resumed in a gesture of the user, and the node to play into as
// Module.audioOutput (its volume; the context's destination when absent);
// context.zoeSoundModule, when set, is the worklet's module being added.
//
// Blocks play through an AudioWorkletNode (web/zoetron-sound-worklet.js)
// that takes them from a ring of samples fed over its port, and that
// reports what it has played: the driver's positions follow those reports,
// so the pace is the sound's. Where the page has no AudioWorklet (an
// insecure origin), they play as a chain of AudioBufferSourceNodes, each
// started where the one before ends, or, when that moment is already too
// near, a little ahead of the audio clock: a late block then leaves a gap
// and never plays over the one before.
//
// Hook the page may set, for tests: Module.onAudioBlock({ samples, rate,
// repeat, when, queuedAt }) at each block handed over (samples as played,
// each repeated `repeat` times, at `rate`; `when` where on the output it
// was put, `queuedAt` how far the output had played then, both in seconds),
// and Module.onSoundGap({ gaps, from, to }) at each gap (the count so far,
// and its first and last frames on the context's clock).
mergeInto(LibraryManager.library, {
  $ZOE_SOUND: {
    context: null,   // the AudioContext the output below belongs to
    node: null,      // its AudioWorkletNode; null: the chain of buffers
    loading: false,  // the worklet's module is being added to `context`
    // The ring's positions in samples of the blocks (as played, repeats
    // counted): handed over, reported played, and each held block's end.
    written: 0,
    played: 0,
    ends: [],
    base: 0,         // the position at which the ring last started from idle
    rate: 1,         // and the rate of its blocks since
    reports: 0,      // reports the worklet has sent
    gaps: 0,
    // The chain: the audio time at which the last block starts and ends
    // (0: nothing queued), and the sources not yet ended.
    lastStart: 0,
    lastEnd: 0,
    sources: [],

    output: function () {
      var context = Module['audioContext'];
      return Module['audioOutput'] && Module['audioOutput'].context === context ? Module['audioOutput'] : context.destination;
    },

    // Makes the worklet node for the page's current context, once.
    attach: function () {
      var context = Module['audioContext'];
      if (!context) return -1;
      if (context === ZOE_SOUND.context) return ZOE_SOUND.loading ? 0 : 1;
      ZOE_SOUND.drop();
      ZOE_SOUND.context = context;
      ZOE_SOUND.node = null;
      ZOE_SOUND.written = ZOE_SOUND.played = 0;
      ZOE_SOUND.ends = [];
      if (!context.audioWorklet || typeof AudioWorkletNode === 'undefined') return 1;  // the chain
      ZOE_SOUND.loading = true;
      // The page may have begun loading it when it made the context.
      var loaded = context.zoeSoundModule || context.audioWorklet.addModule(new URL('zoetron-sound-worklet.js', document.baseURI).href);
      loaded.then(function () {
        if (context !== ZOE_SOUND.context) return;
        var node = new AudioWorkletNode(context, 'zoetron-sound', { numberOfInputs: 0, outputChannelCount: [1] });
        // A node of a context left behind may still report: not heard.
        node.port.onmessage = function (event) {
          if (ZOE_SOUND.node === node) ZOE_SOUND.report(event.data);
        };
        node.connect(ZOE_SOUND.output());
        ZOE_SOUND.node = node;
      }).catch(function () {
        // No worklet: the chain plays.
      }).then(function () {
        if (context === ZOE_SOUND.context) ZOE_SOUND.loading = false;
      });
      return 0;
    },

    report: function (message) {
      ++ZOE_SOUND.reports;
      if (message.played > ZOE_SOUND.played) ZOE_SOUND.played = message.played;
      while (ZOE_SOUND.ends.length > 0 && ZOE_SOUND.ends[0] <= ZOE_SOUND.played) ZOE_SOUND.ends.shift();
      if (message.gap) ZOE_SOUND.gap(message.gap[0], message.gap[1]);
      if (Module['zoeEarlyWake']) Module['zoeEarlyWake']();
    },

    gap: function (from, to) {
      ++ZOE_SOUND.gaps;
      if (Module['onSoundGap']) Module['onSoundGap']({ gaps: ZOE_SOUND.gaps, from: from, to: to });
    },

    // Forgets every block and silences those still held.
    drop: function () {
      if (ZOE_SOUND.node) ZOE_SOUND.node.port.postMessage({ clear: true });
      ZOE_SOUND.played = ZOE_SOUND.written;
      ZOE_SOUND.ends = [];
      var list = ZOE_SOUND.sources;
      ZOE_SOUND.sources = [];
      for (var i = 0; i < list.length; ++i) {
        try { list[i].stop(); } catch (e) {}
      }
      ZOE_SOUND.lastStart = ZOE_SOUND.lastEnd = 0;
    },

    state: function (leadMs) {
      var context = ZOE_SOUND.context;
      if (!context) return 0;
      // At least two render quanta: the output takes 128 frames at a time.
      var leadS = Math.max(leadMs / 1000, 256 / context.sampleRate);
      if (ZOE_SOUND.node) {
        var held = ZOE_SOUND.ends.length;
        if (held === 0) return 0;
        var ahead = (ZOE_SOUND.written - ZOE_SOUND.played) / ZOE_SOUND.rate;
        return held >= 2 && ahead >= leadS ? 2 : 1;
      }
      // The chain: a block waits until the margin before its start, from
      // which on the next one must be scheduled to follow it, once enough
      // is scheduled.
      var now = context.currentTime;
      var margin = ZOE_SOUND.margin(context);
      if (ZOE_SOUND.lastStart - margin > now && ZOE_SOUND.lastEnd - now >= margin + leadS) return 2;
      return ZOE_SOUND.lastEnd > now ? 1 : 0;
    },

    // How far ahead of the audio clock a block of the chain is started, so
    // that the clock has not passed its start by the time the audio thread
    // takes it: the output's buffer and two render quanta.
    margin: function (context) {
      return (context.baseLatency || 0.01) + 256 / context.sampleRate;
    },
  },

  // 1 when the output is ready for blocks (the context runs and its node is
  // made, or the chain is used), 0 while the worklet loads, -1 without a
  // running context.
  zoe_js_sound_ready__deps: ['$ZOE_SOUND'],
  zoe_js_sound_ready: function () {
    var context = Module['audioContext'];
    if (!context || context.state !== 'running') return -1;
    return ZOE_SOUND.attach();
  },

  // Plays `count` samples at `rate`, each repeated `repeat` times, after the
  // blocks held; 0 when refused (a block waits, and enough is held) or when
  // the output cannot take it.
  zoe_js_sound_queue__deps: ['$ZOE_SOUND'],
  zoe_js_sound_queue: function (samples, count, rate, repeat, leadMs) {
    var context = ZOE_SOUND.context;
    if (!context || context.state !== 'running') return 0;
    var data = new Float32Array(count * repeat);
    for (var i = 0, o = 0; i < count; ++i) {
      var v = (HEAPU8[samples + i] - 128) / 128;
      for (var r = 0; r < repeat; ++r) data[o++] = v;
    }
    var played = rate * repeat;
    var when, queuedAt;
    if (ZOE_SOUND.node) {
      if (ZOE_SOUND.state(leadMs) === 2) return 0;
      if (ZOE_SOUND.ends.length === 0) {
        // An idle ring starts again from its position at this rate.
        ZOE_SOUND.base = ZOE_SOUND.written;
        ZOE_SOUND.rate = played;
      }
      queuedAt = (ZOE_SOUND.played - ZOE_SOUND.base) / played;
      when = (ZOE_SOUND.written - ZOE_SOUND.base) / played;
      if (Module['onAudioBlock']) Module['onAudioBlock']({ samples: data.slice(), rate: played, repeat: repeat, when: when, queuedAt: queuedAt });
      ZOE_SOUND.node.port.postMessage({ samples: data, rate: played }, [data.buffer]);
      ZOE_SOUND.written += count * repeat;
      ZOE_SOUND.ends.push(ZOE_SOUND.written);
    } else {
      if (ZOE_SOUND.state(leadMs) === 2) return 0;
      var now = context.currentTime;
      var buffer;
      try {
        buffer = context.createBuffer(1, count * repeat, played);
      } catch (e) {
        return 0;
      }
      buffer.getChannelData(0).set(data);
      var soonest = now + ZOE_SOUND.margin(context);
      when = ZOE_SOUND.lastEnd > soonest ? ZOE_SOUND.lastEnd : soonest;
      if (ZOE_SOUND.lastEnd !== 0 && when > ZOE_SOUND.lastEnd) {
        ZOE_SOUND.gap(Math.round(ZOE_SOUND.lastEnd * context.sampleRate), Math.round(when * context.sampleRate));
      }
      var source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(ZOE_SOUND.output());
      source.onended = function () {
        var i = ZOE_SOUND.sources.indexOf(source);
        if (i >= 0) ZOE_SOUND.sources.splice(i, 1);
      };
      source.start(when);
      ZOE_SOUND.sources.push(source);
      ZOE_SOUND.lastStart = when;
      ZOE_SOUND.lastEnd = when + buffer.duration;
      queuedAt = now;
      if (Module['onAudioBlock']) Module['onAudioBlock']({ samples: data, rate: played, repeat: repeat, when: when, queuedAt: queuedAt });
    }
    return 1;
  },

  // 0: no block held; 1: a block plays; 2: a block waits behind it. A
  // waiting block counts as playing while less than `leadMs` (and two
  // render quanta) of sound is held, so that short blocks keep the output
  // fed between the reports; on the chain also from the margin before its
  // start on, when the next block must be scheduled.
  zoe_js_sound_state__deps: ['$ZOE_SOUND'],
  zoe_js_sound_state: function (leadMs) {
    return ZOE_SOUND.state(leadMs);
  },

  // Milliseconds until the state may change, as far as the driver knows.
  zoe_js_sound_wait_ms__deps: ['$ZOE_SOUND'],
  zoe_js_sound_wait_ms: function (leadMs) {
    var context = ZOE_SOUND.context;
    if (!context) return 0;
    var leadS = Math.max(leadMs / 1000, 256 / context.sampleRate);
    if (ZOE_SOUND.node) {
      if (ZOE_SOUND.ends.length === 0) return 0;
      var front = (ZOE_SOUND.ends[0] - ZOE_SOUND.played) / ZOE_SOUND.rate;
      var ahead = (ZOE_SOUND.written - ZOE_SOUND.played) / ZOE_SOUND.rate - leadS;
      return Math.min(front, ahead) * 1000;
    }
    var now = context.currentTime;
    var margin = ZOE_SOUND.margin(context);
    return Math.min(ZOE_SOUND.lastStart - margin - now, ZOE_SOUND.lastEnd - now - margin - leadS) * 1000;
  },

  // Progress: how many reports the output has given (the ring), or the
  // audio clock in microseconds (the chain); standing still while blocks
  // are held means the output has stopped.
  zoe_js_sound_progress__deps: ['$ZOE_SOUND'],
  zoe_js_sound_progress: function () {
    var context = ZOE_SOUND.context;
    if (!context) return 0;
    return ZOE_SOUND.node ? ZOE_SOUND.reports : Math.floor(context.currentTime * 1e6);
  },

  zoe_js_sound_stop__deps: ['$ZOE_SOUND'],
  zoe_js_sound_stop: function () {
    ZOE_SOUND.drop();
  },
});
