// The page's sound output: an AudioWorklet processor that plays, frame by
// frame, from a ring of samples that the sound driver fills over the
// node's port. Each block arrives as { samples (floats), rate (samples per
// second) } and plays after the one before it, at its rate against the
// context's (one sample a frame when they agree, which the page arranges);
// { clear: true } forgets every sample not yet played.
//
// A block that arrives after the ring has run dry plays from the next frame
// on: lateness makes a gap, never an overlap. Reports go back over the port:
// { played (samples consumed since the node began), gaps (dry runs that a
// block ended), gap: [first silent frame, first frame played again] } after
// each render quantum in which a block ended or a gap closed, and every
// tenth of a second while a block plays.
'use strict';

class ZoetronSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(1 << 17);
    this.written = 0;   // samples put into the ring since the node began
    this.played = 0;    // samples taken out (fractional when resampling)
    this.blocks = [];   // { end, step } of each block not yet played whole
    this.gaps = 0;
    this.dryFrom = -1;  // the frame at which the ring ran dry after playing
    this.reportedAt = 0;  // the frame of the last report
    this.port.onmessage = (event) => this.take(event.data);
  }

  take(message) {
    if (message.clear) {
      this.played = this.written;
      this.blocks = [];
      this.dryFrom = -1;
      this.port.postMessage({ played: this.played, gaps: this.gaps });
      return;
    }
    const samples = message.samples;
    const unplayed = this.written - Math.floor(this.played);
    if (unplayed + samples.length > this.ring.length) this.grow(unplayed + samples.length);
    const mask = this.ring.length - 1;
    for (let i = 0; i < samples.length; ++i) this.ring[(this.written + i) & mask] = samples[i];
    this.written += samples.length;
    this.blocks.push({ end: this.written, step: message.rate / sampleRate });
  }

  // A ring twice as large, or more, holding the samples not yet played.
  grow(needed) {
    let size = this.ring.length * 2;
    while (size < needed) size *= 2;
    const ring = new Float32Array(size);
    const oldMask = this.ring.length - 1;
    for (let i = Math.floor(this.played); i < this.written; ++i) ring[i & (size - 1)] = this.ring[i & oldMask];
    this.ring = ring;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const mask = this.ring.length - 1;
    let ended = false;
    let gap = null;
    for (let i = 0; i < out.length; ++i) {
      if (this.blocks.length > 0) {
        if (this.dryFrom >= 0 && currentFrame + i > this.dryFrom) {
          ++this.gaps;
          gap = [this.dryFrom, currentFrame + i];
        }
        this.dryFrom = -1;
        out[i] = this.ring[Math.floor(this.played) & mask];
        this.played += this.blocks[0].step;
        while (this.blocks.length > 0 && this.played >= this.blocks[0].end) {
          // A resampled block's last step may pass its end: the rest of the
          // step is taken in the next block, or dropped on an empty ring.
          this.blocks.shift();
          ended = true;
          if (this.blocks.length === 0) {
            this.played = this.written;
            this.dryFrom = currentFrame + i + 1;
          }
        }
      } else {
        out[i] = 0;
      }
    }
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    // A long block is reported on every tenth of a second too: the driver
    // takes an output that reports nothing for a second for a stopped one.
    const due = this.blocks.length > 0 && currentFrame - this.reportedAt >= sampleRate / 10;
    if (ended || gap || due) {
      this.reportedAt = currentFrame;
      this.port.postMessage({ played: Math.floor(this.played), gaps: this.gaps, gap });
    }
    return true;
  }
}

registerProcessor('zoetron-sound', ZoetronSound);
