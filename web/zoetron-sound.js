// The page's sound and its transport: the AudioContext (made or resumed in
// a gesture of the user, and made again at a video's own rate when the
// video opens), the volume and mute, the pause, and the time played against
// the video's length. zoetronSound(elements) gives the one object the page
// drives them through.
(function () {
  'use strict';

  // What browsers accept as a context's rate (Chromium: 3000-768000), and
  // the lowest rate the player plays.
  const leastContextRate = 3000;
  const mostContextRate = 768000;
  const leastSoundRate = 1000;

  // The header's fields the page needs: sound mode (byte 9, 0 for none),
  // samples per second (10), samples per frame (12), frame count (16).
  function soundOf(video) {
    if (!video || video.length < 24) return null;
    const word = (at) => video[at] | (video[at + 1] << 8);
    return { hasSound: video[9] !== 0, rate: word(10), perFrame: word(12), frames: (word(16) << 16) >> 16 };
  }

  // The rate the video's samples play at: its own, or the smallest whole
  // multiple of it from 3000 on, each sample repeated (as the driver does);
  // 0 when it plays no sound.
  function playedRate(sound) {
    if (!sound || !sound.hasSound || sound.rate < leastSoundRate) return 0;
    const rate = sound.rate * Math.ceil(leastContextRate / sound.rate);
    return rate <= mostContextRate ? rate : 0;
  }

  // m:ss
  const clock = (seconds) => {
    const s = Math.max(0, Math.floor(seconds));
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
  };

  window.zoetronSound = function ({ pause, mute, volume, time }) {
    let context = null;
    let output = null;  // the volume: a gain between the player's sound and the speakers
    let ready = Promise.resolve();
    let module = null;
    let paused = false;
    let muted = false;
    let playingSound = null;  // the header's sound fields of the video that plays
    let ticker = 0;

    const gain = () => (muted ? 0 : Number(volume.value) / 100);

    function make(rate) {
      const made = rate ? new AudioContext({ sampleRate: rate }) : new AudioContext();
      // The sound's worklet is loaded at once, while the video is fetched.
      if (made.audioWorklet) {
        made.zoeSoundModule = made.audioWorklet.addModule('zoetron-sound-worklet.js');
        made.zoeSoundModule.catch(() => {});
      }
      const node = made.createGain();
      node.gain.value = gain();
      node.connect(made.destination);
      context = made;
      output = node;
    }

    function hand() {
      if (!module) return;
      module.audioContext = context;
      module.audioOutput = output;
    }

    // Written only when it changes: each change costs the page a layout.
    function showTime() {
      let text = '';
      const at = module && playingSound ? module._zoe_position() : -1;
      const s = playingSound;
      if (at < 0) {
        if (s) return;  // between the player's open and its first step, or after its close: kept
      } else if (s.hasSound && s.rate > 0) {
        text = clock((at * s.perFrame) / s.rate) + ' / ' + clock((s.frames * s.perFrame) / s.rate);
      } else {
        text = 'frame ' + (at + 1) + ' of ' + s.frames;
      }
      if (time.textContent !== text) time.textContent = text;
    }

    // The button keeps its name; aria-pressed says whether the pause holds.
    function showPause() {
      pause.setAttribute('aria-pressed', String(paused));
    }

    async function setPaused(on) {
      if (!module || on === paused) return;
      paused = on;
      showPause();
      if (on) {
        module._zoe_pause(1);
        if (context) context.suspend().catch(() => {});
      } else {
        // The sound runs again before the player does, so that the blocks
        // it kept are still there when the player looks.
        if (context) await Promise.race([context.resume().catch(() => {}), new Promise((r) => setTimeout(r, 500))]);
        module._zoe_pause(0);
      }
    }

    // Keys typed on these controls are theirs (Space and Enter press a
    // button, the arrows move the volume), not the player's, which takes the
    // page's keys as they reach the window; Esc still stops the player. Added
    // before the player's own listener, this one hears them first.
    const controls = [pause, mute, volume];
    window.addEventListener('keydown', (event) => {
      if (controls.includes(event.target) && event.key !== 'Escape') event.stopImmediatePropagation();
    }, true);

    pause.addEventListener('click', () => setPaused(!paused));
    mute.addEventListener('click', () => {
      muted = !muted;
      mute.setAttribute('aria-pressed', String(muted));
      if (output) output.gain.value = gain();
    });
    volume.addEventListener('input', () => {
      if (output) output.gain.value = gain();
    });

    return {
      get context() { return context; },
      attach(m) {
        module = m;
        hand();
      },
      // In a gesture: the context made, or resumed.
      start() {
        try {
          if (!context) make(0);
          if (context.state === 'suspended' && !paused) ready = context.resume();
        } catch (e) {
          context = null;
          output = null;
        }
        hand();
      },
      // The resumption asked for in a gesture; a browser that keeps the
      // context suspended leaves the video silent.
      started() {
        return Promise.race([ready.catch(() => {}), new Promise((r) => setTimeout(r, 500))]);
      },
      // Before `video` (its bytes) plays: while sound may play, a context at
      // the rate its samples play at, so that they are played unresampled.
      async opening(video) {
        playingSound = soundOf(video);
        const rate = playedRate(playingSound);
        if (rate && context && context.state === 'running' && context.sampleRate !== rate) {
          const old = context;
          try {
            make(rate);
            old.close().catch(() => {});
            ready = context.state === 'running' ? Promise.resolve() : context.resume();
            await this.started();
          } catch (e) {
            // The browser refuses the rate: the context there was plays it.
            context = old;
          }
          hand();
        }
        pause.disabled = false;
        clearInterval(ticker);
        ticker = setInterval(showTime, 250);
        showTime();
      },
      // The player is to stop: a pause ends first, or it would never see the key.
      async stopping() {
        await setPaused(false);
      },
      ended() {
        // A run that ended before the pause held it (a refused video) ends it.
        if (paused) {
          paused = false;
          showPause();
          module._zoe_pause(0);
        }
        clearInterval(ticker);
        showTime();
        playingSound = null;
        pause.disabled = true;
      },
      get paused() { return paused; },
    };
  };
})();
