// The show's sound on the browser's audio thread: plays the blocks the page's
// sound worker renders ahead (web/sound_worker.js), in order and in place. The
// worker's port comes from the page; the blocks come straight from the worker,
// so the page's own thread is never in their way. A stream starts once it holds
// a few blocks (no gap at its start). When a block is late the output is silent
// for that time and as much is dropped from what comes next, so the sound never
// falls behind the music position. The worker hears from here what has been
// played (it renders ahead of that); the page hears where the stream started.
'use strict';

class VelunarPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.prime = options.processorOptions.primeFrames;
    this.worker = null;
    this.reset();
    // The worker's port, from the page.
    this.port.onmessage = (e) => {
      this.worker = e.data.worker;
      this.worker.onmessage = (m) => this.take(m.data);
    };
  }

  reset() {
    this.blocks = []; // { at: the worker's frame, data: interleaved stereo floats }
    this.held = 0;    // frames in blocks, less what is played of blocks[0]
    this.offset = 0;  // frames of blocks[0] played
    this.owed = 0;    // frames of silence played in place of late blocks
    this.unsaid = 0;  // frames played since the worker heard of them
    this.started = false;
  }

  // A block, or { reset: 1 } when the tune stops.
  take(m) {
    if (m.reset) { this.reset(); return; }
    this.blocks.push(m);
    this.held += m.data.length >> 1;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    const n = left.length;
    if (!this.started && this.held >= this.prime) {
      this.started = true;
      this.port.postMessage({ startFrame: currentFrame, at: this.blocks[0].at + this.offset });
    }
    if (!this.started) {
      left.fill(0);
      right.fill(0);
      return true;
    }
    let played = 0;
    for (let i = 0; i < n;) {
      const block = this.blocks[0];
      if (!block) {
        // Late: silence now, the same length skipped later.
        left.fill(0, i);
        right.fill(0, i);
        this.owed += n - i;
        break;
      }
      const frames = block.data.length >> 1, data = block.data;
      if (this.owed > 0) {
        const skip = Math.min(this.owed, frames - this.offset);
        this.offset += skip;
        this.owed -= skip;
        this.held -= skip;
      } else {
        const take = Math.min(n - i, frames - this.offset);
        for (let k = 0; k < take; ++k) {
          left[i + k] = data[2 * (this.offset + k)];
          right[i + k] = data[2 * (this.offset + k) + 1];
        }
        this.offset += take;
        this.held -= take;
        i += take;
      }
      if (this.offset >= frames) {
        this.blocks.shift();
        this.offset = 0;
        played = frames;
      }
    }
    // Every few blocks played (as many as a stream starts with): the worker renders on from here.
    this.unsaid += played;
    if (this.unsaid >= this.prime && this.worker) {
      const next = this.blocks[0];
      this.worker.postMessage({ played: next ? next.at + this.offset : -1 });
      this.unsaid = 0;
    }
    return true;
  }
}

registerProcessor('velunar-player', VelunarPlayer);
