// What the page plays, as the listener would hear it, for the page's sound
// tests and the sound's measurement: an init script, added before the page
// loads, that routes everything the page connects to an AudioContext's
// destination through a bus (a gain of 1, which changes no sample) and
// records that bus, frame by frame, in an AudioWorklet of its own; and a
// busy main thread on demand.
'use strict';

// Runs in the page. window.zoetronTap.take() gives the last context's
// recording: { rate, frame (the first frame recorded, on the context's own
// count), samples (base64 of little-endian floats) }. window.zoetronLoad
// (busyMs, periodMs) keeps the main thread busy for busyMs out of every
// periodMs from then on; (0) stops it.
function tapScript({ hideWorklet = false } = {}) {
  const OriginalContext = window.AudioContext;
  const OriginalNode = window.AudioWorkletNode;
  const connect = AudioNode.prototype.connect;
  const disconnect = AudioNode.prototype.disconnect;
  const workletOf = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, 'audioWorklet').get;
  const processor = `registerProcessor('zoetron-tap', class extends AudioWorkletProcessor {
    constructor() {
      super();
      this.buffer = new Float32Array(8192);
      this.filled = 0;
      this.first = 0;
      this.port.onmessage = () => { this.flush(); this.port.postMessage({ flushed: true }); };
    }
    flush() {
      if (this.filled > 0) this.port.postMessage({ frame: this.first, samples: this.buffer.slice(0, this.filled) });
      this.filled = 0;
    }
    process(inputs) {
      const input = inputs[0][0];
      const n = input ? input.length : 128;
      // Chromium skips a node whose inputs have long been silent: a chunk
      // ends where the frames stop following each other.
      if (this.filled + n > this.buffer.length || (this.filled > 0 && currentFrame !== this.first + this.filled)) this.flush();
      if (this.filled === 0) this.first = currentFrame;
      if (input) this.buffer.set(input, this.filled); else this.buffer.fill(0, this.filled, this.filled + n);
      this.filled += n;
      return true;
    }
  });`;
  const url = URL.createObjectURL(new Blob([processor], { type: 'text/javascript' }));
  const contexts = [];
  class TappedContext extends OriginalContext {
    constructor(...args) {
      super(...args);
      const bus = this.createGain();
      connect.call(bus, this.destination);
      this.zoeTapBus = bus;
      const entry = { rate: this.sampleRate, chunks: [], node: null, flushed: null };
      contexts.push(entry);
      entry.ready = workletOf.call(this).addModule(url).then(() => {
        const node = new OriginalNode(this, 'zoetron-tap');
        node.port.onmessage = (event) => {
          if (event.data.flushed) {
            if (entry.flushed) entry.flushed();
          } else {
            entry.chunks.push(event.data);
          }
        };
        connect.call(bus, node);
        connect.call(node, this.destination);
        entry.node = node;
      }).catch(() => {});  // a context closed at once records nothing
    }
  }
  window.AudioContext = TappedContext;
  const toBus = (target) => (target instanceof AudioDestinationNode && target.context.zoeTapBus) || target;
  AudioNode.prototype.connect = function (target, ...rest) { return connect.call(this, toBus(target), ...rest); };
  AudioNode.prototype.disconnect = function (target, ...rest) {
    return target === undefined ? disconnect.call(this) : disconnect.call(this, toBus(target), ...rest);
  };
  if (hideWorklet) {
    // As on an insecure origin: no AudioWorklet for the page.
    Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get: () => undefined, configurable: true });
    delete window.AudioWorkletNode;
  }
  window.zoetronTap = {
    contexts: () => contexts.length,
    ready: () => contexts.length > 0 && contexts[contexts.length - 1].node !== null,
    async take() {
      const entry = contexts[contexts.length - 1];
      await entry.ready;
      if (!entry.node) throw new Error('the tap was never connected');
      await new Promise((resolve) => {
        entry.flushed = resolve;
        entry.node.port.postMessage('flush');
      });
      // The frames of a skipped quantum are silence.
      const first = entry.chunks.length ? entry.chunks[0].frame : 0;
      const end = entry.chunks.length ? entry.chunks[entry.chunks.length - 1].frame + entry.chunks[entry.chunks.length - 1].samples.length : 0;
      const all = new Float32Array(end - first);
      for (const c of entry.chunks) all.set(c.samples, c.frame - first);
      const bytes = new Uint8Array(all.buffer);
      let s = '';
      for (let i = 0; i < bytes.length; i += 8192) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
      return { rate: entry.rate, frame: first, samples: btoa(s) };
    },
  };
  let load = 0;
  window.zoetronLoad = (busyMs, periodMs) => {
    const run = ++load;
    if (!busyMs) return;
    const spin = () => {
      if (run !== load) return;
      for (const until = performance.now() + busyMs; performance.now() < until;);
      setTimeout(spin, periodMs - busyMs);
    };
    setTimeout(spin, 0);
  };
}

// Adds the tap to `page` before it loads.
async function addTap(page, options = {}) {
  await page.addInitScript(tapScript, options);
}

// The recording as floats, and its rate and first frame.
async function takeTap(page) {
  const r = await page.evaluate(() => window.zoetronTap.take());
  const bytes = new Uint8Array(Buffer.from(r.samples, 'base64'));
  return { rate: r.rate, frame: r.frame, samples: new Float32Array(bytes.buffer) };
}

module.exports = { addTap, takeTap };
