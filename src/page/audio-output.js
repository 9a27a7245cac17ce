// The page's sound output: a queue of 48 kHz stereo chunks from the program
// that an audio render callback drains, with the anchor that ties the
// stream to the audio context's clock.
//
// The same file serves twice: loaded into the AudioWorklet it registers the
// "hazeloop-output" processor (the chunks arrive over its port); loaded as a
// page script it gives SampleQueue to the ScriptProcessor fallback.
//
// An anchor says: stream frame `frame` plays at context time `time`, and,
// while `playing`, the stream goes on from there at the context's rate;
// otherwise the output is starved and the stream stands at `consumed`. After
// a start or a starved block, playing resumes only once `prebuffer` frames
// are queued, so that one late chunk does not make a string of gaps; each
// gap doubles the start-up buffer (up to a quarter of a second), so that a
// host that stutters (a slow machine while the browser is still optimising
// the program's code) plays from a deeper queue. Once the stream has ended,
// what is left plays out, and running dry is no gap.
'use strict';

class SampleQueue {
  constructor(prebuffer, maxPrebuffer) {
    this.prebuffer = prebuffer;
    this.maxPrebuffer = Math.max(prebuffer, maxPrebuffer || 0);
    this.chunks = [];  // Float32Array, interleaved stereo
    this.offset = 0;   // frames of chunks[0] already played
    this.queued = 0;   // frames waiting
    this.consumed = 0; // frames played since the start
    this.playing = false;
    this.underruns = 0;
    this.ended = false;
  }

  end() {
    this.ended = true;
  }

  push(samples) {
    if (samples.length < 2) return;
    this.chunks.push(samples);
    this.queued += samples.length >> 1;
  }

  // Fills one render block (two channel arrays of the same length) and
  // returns its anchor.
  render(left, right, time) {
    const n = left.length;
    const first = this.consumed;
    if (!this.playing && (this.queued >= this.prebuffer || (this.ended && this.queued > 0)))
      this.playing = true;
    let i = 0;
    if (this.playing) {
      while (i < n && this.chunks.length > 0) {
        const c = this.chunks[0];
        const frames = Math.min(n - i, (c.length >> 1) - this.offset);
        for (let k = 0, s = 2 * this.offset; k < frames; ++k, s += 2) {
          left[i + k] = c[s];
          right[i + k] = c[s + 1];
        }
        i += frames;
        this.offset += frames;
        if (2 * this.offset >= c.length) {
          this.chunks.shift();
          this.offset = 0;
        }
      }
      this.queued -= i;
      this.consumed += i;
      if (i < n) {
        this.playing = false;
        if (!this.ended) {
          this.underruns += 1;
          this.prebuffer = Math.min(2 * this.prebuffer, this.maxPrebuffer);
        }
      }
    }
    left.fill(0, i);
    right.fill(0, i);
    return {
      frame: first,
      time,
      playing: this.playing,
      consumed: this.consumed,
      underruns: this.underruns,
      prebuffer: this.prebuffer,
    };
  }
}

if (typeof registerProcessor === 'function') {
  class HazeloopOutput extends AudioWorkletProcessor {
    constructor(options) {
      super();
      const o = options.processorOptions;
      this.queue = new SampleQueue(o.prebuffer, o.maxPrebuffer);
      this.blocks = 0;
      this.wasPlaying = false;
      this.closed = false;
      this.port.onmessage = (e) => {
        if (e.data === 'close') this.closed = true;
        else if (e.data === 'end') this.queue.end();
        else this.queue.push(e.data);
      };
    }

    process(inputs, outputs) {
      const out = outputs[0];
      const left = out[0];
      const right = out.length > 1 ? out[1] : new Float32Array(left.length);
      const anchor = this.queue.render(left, right, currentTime);
      // Report each change of state, and every 16 blocks (43 ms) for the
      // page to correct its reading of the clock.
      this.blocks += 1;
      if (anchor.playing !== this.wasPlaying || this.blocks % 16 === 0) {
        this.wasPlaying = anchor.playing;
        this.port.postMessage(anchor);
      }
      return !this.closed;
    }
  }
  registerProcessor('hazeloop-output', HazeloopOutput);
}
