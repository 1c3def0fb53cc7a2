// The show's sound on the browser's audio thread: plays the blocks the page
// renders ahead (web/page.js), in order and in place. When a block is late the
// output is silent for that time and as much is dropped from what comes next,
// so the sound never falls behind the music position.
'use strict';

class VelunarPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = []; // Float32Array, interleaved stereo
    this.offset = 0;  // frames of blocks[0] played
    this.owed = 0;    // frames of silence played in place of late blocks
    this.started = false;
    this.generation = -1; // of the stream playing: the page numbers each start
    // A block, or a new stream: { generation } (the page's 'reset' ends the stream).
    this.port.onmessage = (e) => {
      if (e.data instanceof Float32Array) {
        this.blocks.push(e.data);
        return;
      }
      this.blocks = [];
      this.offset = this.owed = 0;
      this.started = false;
      this.generation = e.data && e.data.generation >= 0 ? e.data.generation : -1;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    const n = left.length;
    if (!this.started && this.blocks.length) {
      this.started = true;
      this.port.postMessage({ generation: this.generation, startFrame: currentFrame });
    }
    for (let i = 0; i < n;) {
      const block = this.blocks[0];
      if (!block) {
        // Late: silence now, the same length skipped later.
        left.fill(0, i);
        right.fill(0, i);
        if (this.started) this.owed += n - i;
        break;
      }
      const frames = block.length >> 1;
      if (this.owed > 0) {
        const skip = Math.min(this.owed, frames - this.offset);
        this.offset += skip;
        this.owed -= skip;
      } else {
        const take = Math.min(n - i, frames - this.offset);
        for (let k = 0; k < take; ++k) {
          left[i + k] = block[2 * (this.offset + k)];
          right[i + k] = block[2 * (this.offset + k) + 1];
        }
        this.offset += take;
        i += take;
      }
      if (this.offset >= frames) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    return true;
  }
}

registerProcessor('velunar-player', VelunarPlayer);
