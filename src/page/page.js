// The hazeloop page: the platform layer between the browser and the
// program (hazeloop.js + hazeloop.wasm, built with -sMODULARIZE as
// createHazeloop), and the page's controls. It draws the pictures the
// program hands over on the canvas, plays its sound through Web Audio and
// keeps the clock that the program's pacing follows, passes the keys on as
// PC scan codes, starts the show on a click, tap or key press (browsers
// start sound only after a gesture; one made before this script arrived was
// kept by the boot script in index.html), pauses and resumes it, offers full
// screen, volume and mute (kept in localStorage) and the choice of sound
// hardware (?sound= and the chooser, which lists the program's own set-ups),
// and at the end (or at once, when the program refuses its options) leaves
// the last text screen up and starts a fresh program instance when asked to.
//
// The clock. clock() is the virtual time, in seconds, whose sound is at the
// speaker now: the audio output's latest anchor (stream frame F was rendered
// at context time T) carried forward by the context's output timestamp.
// Without a working audio context the wall clock takes its place. A pause
// suspends the audio context (or the wall clock) and holds the clock where
// the sound stopped; the program, which runs only as far ahead of the clock
// as its sound needs, stops there, and the picture and the queued sound wait
// with it. On resuming, the clock goes on from the held value once the
// output plays again.
//
// window.hazeloopPage exposes the run's figures for the browser tests.
'use strict';

(() => {
  const RATE = 48000;
  const RETRACE_HZ = 70.086; // the virtual display's rate
  // The output's start-up buffer; the program's pacing lead allows for it.
  const PREBUFFER = Math.round(0.030 * RATE);
  const MAX_PREBUFFER = Math.round(0.250 * RATE); // after gaps (audio-output.js)
  const SCRIPT_BLOCK = 2048; // frames per ScriptProcessor callback
  const HISTORY = 4000; // presented pictures kept for the figures

  // PC scan codes (set 1) by KeyboardEvent.code: [code, extended].
  const SCAN_CODES = (() => {
    const t = {
      Escape: [0x01], Minus: [0x0c], Equal: [0x0d], Backspace: [0x0e], Tab: [0x0f],
      BracketLeft: [0x1a], BracketRight: [0x1b], Enter: [0x1c], ControlLeft: [0x1d],
      Semicolon: [0x27], Quote: [0x28], Backquote: [0x29], ShiftLeft: [0x2a],
      Backslash: [0x2b], Comma: [0x33], Period: [0x34], Slash: [0x35], ShiftRight: [0x36],
      NumpadMultiply: [0x37], AltLeft: [0x38], Space: [0x39], CapsLock: [0x3a],
      NumLock: [0x45], ScrollLock: [0x46], Numpad7: [0x47], Numpad8: [0x48], Numpad9: [0x49],
      NumpadSubtract: [0x4a], Numpad4: [0x4b], Numpad5: [0x4c], Numpad6: [0x4d],
      NumpadAdd: [0x4e], Numpad1: [0x4f], Numpad2: [0x50], Numpad3: [0x51], Numpad0: [0x52],
      NumpadDecimal: [0x53], IntlBackslash: [0x56], F11: [0x57], F12: [0x58],
      NumpadEnter: [0x1c, 1], ControlRight: [0x1d, 1], NumpadDivide: [0x35, 1],
      AltRight: [0x38, 1], Home: [0x47, 1], ArrowUp: [0x48, 1], PageUp: [0x49, 1],
      ArrowLeft: [0x4b, 1], ArrowRight: [0x4d, 1], End: [0x4f, 1], ArrowDown: [0x50, 1],
      PageDown: [0x51, 1], Insert: [0x52, 1], Delete: [0x53, 1], MetaLeft: [0x5b, 1],
      MetaRight: [0x5c, 1], ContextMenu: [0x5d, 1],
    };
    const letters = 'QWERTYUIOP';
    for (let i = 0; i < letters.length; ++i) t['Key' + letters[i]] = [0x10 + i];
    const home = 'ASDFGHJKL';
    for (let i = 0; i < home.length; ++i) t['Key' + home[i]] = [0x1e + i];
    const bottom = 'ZXCVBNM';
    for (let i = 0; i < bottom.length; ++i) t['Key' + bottom[i]] = [0x2c + i];
    for (let d = 1; d <= 9; ++d) t['Digit' + d] = [0x01 + d];
    t.Digit0 = [0x0b];
    for (let f = 1; f <= 10; ++f) t['F' + f] = [0x3a + f];
    return t;
  })();

  const $ = (id) => document.getElementById(id);
  const boot = window.hazeloopBoot;
  const canvas = $('screen');
  const g2d = canvas.getContext('2d', { alpha: false });
  const stage = $('stage');
  const overlay = $('start');
  const playButton = $('play');
  const fullscreenButton = $('fullscreen');
  const muteButton = $('mute');
  const volumeSlider = $('volume');
  const statusLine = $('status');
  const farewellLine = $('farewell');
  const chooser = $('sound');
  const consoleText = $('console');

  const params = new URLSearchParams(location.search);
  // ?output=script: the ScriptProcessor output even where an AudioWorklet
  // is available.
  const preferredOutput = params.get('output');

  // The program's compiled code (index.html's boot script fetches it), once
  // for every run.
  const compiled = boot.program;
  // Whether the browser has WebAssembly's 128-bit SIMD, which the program is
  // built with: a function that returns i8x16.splat(0).
  const simd = () => typeof WebAssembly === 'object' && WebAssembly.validate(new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 0x60, 0, 1, 0x7b, 3, 2, 1, 0, 10, 8, 1, 6, 0, 0x41, 0,
    0xfd, 0x0f, 0x0b]));

  // ---- Volume and mute, remembered between visits ------------------------------
  const settings = (() => {
    const read = (key) => {
      try {
        return localStorage.getItem(key);
      } catch (e) {
        return null; // storage switched off
      }
    };
    const volume = Number(read('hazeloop.volume'));
    return {
      volume: read('hazeloop.volume') !== null && volume >= 0 && volume <= 100 ? volume : 100,
      muted: read('hazeloop.muted') === '1',
      save() {
        try {
          localStorage.setItem('hazeloop.volume', String(this.volume));
          localStorage.setItem('hazeloop.muted', this.muted ? '1' : '0');
        } catch (e) {
          // storage switched off: the setting lasts for this visit
        }
      },
    };
  })();

  // The gain the volume control stands for: the slider's square, so that
  // its middle sounds about half as loud; nothing when muted.
  const volumeGain = () => (settings.muted ? 0 : (settings.volume / 100) ** 2);

  // Every output plays through one gain node of its context.
  let master = null;
  function masterGain(ctx) {
    if (!master || master.context !== ctx) {
      master = ctx.createGain();
      master.gain.value = volumeGain();
      master.connect(ctx.destination);
    }
    return master;
  }

  function applyVolume() {
    const g = volumeGain();
    if (master) {
      // A short ramp, so that a change makes no click; it ends on the value.
      const p = master.gain, t = master.context.currentTime;
      p.cancelScheduledValues(t);
      p.setValueAtTime(p.value, t);
      p.linearRampToValueAtTime(g, t + 0.02);
    }
    const silent = g === 0;
    muteButton.setAttribute('aria-pressed', String(settings.muted));
    muteButton.title = (settings.muted ? 'Unmute' : 'Mute') + ' (M)';
    muteButton.querySelector('use').setAttribute('href', silent ? '#i-muted' : '#i-sound');
    volumeSlider.value = String(settings.volume);
    volumeSlider.setAttribute('aria-valuetext',
      settings.muted ? 'muted' : Math.round(settings.volume) + '%');
  }

  // ---- Sound outputs ----------------------------------------------------------
  let workletLoaded = null;

  function outputTime(ctx) {
    if (ctx.getOutputTimestamp) {
      const ts = ctx.getOutputTimestamp();
      if (ts && ts.performanceTime > 0)
        return ts.contextTime + (performance.now() - ts.performanceTime) / 1000;
    }
    return ctx.currentTime - (ctx.outputLatency || 0);
  }

  function peakOf(samples, peak) {
    for (let i = 0; i < samples.length; ++i) {
      const v = Math.abs(samples[i]);
      if (v > peak) peak = v;
    }
    return peak;
  }

  class AudioOutput {
    constructor(ctx) {
      this.ctx = ctx;
      this.posted = 0;
      this.anchor = null;
      this.node = null;
      this.kind = '';
      this.block = 0;
      this.peak = 0;
    }

    static async open(ctx) {
      const out = new AudioOutput(ctx);
      if (preferredOutput !== 'script' && ctx.audioWorklet && typeof AudioWorkletNode === 'function') {
        try {
          if (!workletLoaded) workletLoaded = ctx.audioWorklet.addModule('audio-output.js');
          await workletLoaded;
          const node = new AudioWorkletNode(ctx, 'hazeloop-output', {
            numberOfInputs: 0,
            numberOfOutputs: 1,
            outputChannelCount: [2],
            processorOptions: { prebuffer: PREBUFFER, maxPrebuffer: MAX_PREBUFFER },
          });
          node.port.onmessage = (e) => out.setAnchor(e.data);
          node.connect(masterGain(ctx));
          out.node = node;
          out.kind = 'AudioWorklet';
          // The start-up buffer and a render quantum.
          out.block = 128;
          return out;
        } catch (e) {
          workletLoaded = null;
        }
      }
      // Where there is no AudioWorklet (a page served over plain http from
      // another host is not a secure context).
      const queue = new SampleQueue(PREBUFFER, MAX_PREBUFFER);
      const node = ctx.createScriptProcessor(SCRIPT_BLOCK, 0, 2);
      node.onaudioprocess = (e) => {
        const b = e.outputBuffer;
        out.setAnchor(queue.render(b.getChannelData(0), b.getChannelData(1), e.playbackTime));
      };
      node.connect(masterGain(ctx));
      out.queue = queue;
      out.node = node;
      out.kind = 'ScriptProcessor';
      // Blocks are taken about two ahead of the speaker, a whole block at a
      // time, and only once the start-up buffer is there.
      out.block = 3 * SCRIPT_BLOCK;
      return out;
    }

    // How far ahead of the speaker the program's sound must be, in seconds:
    // the output's start-up buffer (it grows after a gap) and its blocks.
    get buffering() {
      return ((this.anchor ? this.anchor.prebuffer : PREBUFFER) + this.block) / RATE;
    }

    setAnchor(a) {
      this.anchor = a;
      if (a.playing && times.sound === null) times.sound = performance.now();
    }

    push(samples) {
      this.posted += samples.length >> 1;
      this.peak = peakOf(samples, this.peak);
      if (this.queue) this.queue.push(samples);
      else this.node.port.postMessage(samples, [samples.buffer]);
    }

    // The program has ended: what is queued plays out.
    end() {
      if (this.queue) this.queue.end();
      else this.node.port.postMessage('end');
    }

    frames() {
      const a = this.anchor;
      if (!a) return 0;
      if (!a.playing) return a.consumed;
      // A suspended context's time stands still; its output timestamp
      // would not.
      const t = this.running() ? outputTime(this.ctx) : this.ctx.currentTime;
      const f = a.frame + (t - a.time) * RATE;
      return Math.max(0, Math.min(f, this.posted));
    }

    running() {
      return this.ctx.state === 'running';
    }

    figures() {
      const a = this.anchor || { consumed: 0, underruns: 0 };
      return {
        kind: this.kind,
        contextState: this.ctx.state,
        sampleRate: this.ctx.sampleRate,
        posted: this.posted,
        consumed: a.consumed,
        underruns: a.underruns,
        prebuffer: a.prebuffer || PREBUFFER,
        peak: this.peak,
      };
    }

    close() {
      if (this.closed) return;
      this.closed = true;
      if (this.queue) this.node.onaudioprocess = null;
      else this.node.port.postMessage('close');
      this.node.disconnect();
    }
  }

  // The wall clock, for a browser that gives no sound.
  class SilentOutput {
    constructor(why) {
      this.why = why;
      this.posted = 0;
      this.base = 0;
      this.since = null;
      this.peak = 0;
      this.buffering = 0;
    }
    push(samples) {
      this.posted += samples.length >> 1;
      this.peak = peakOf(samples, this.peak);
    }
    end() {}
    frames() {
      if (this.since === null) return this.base;
      return this.base + ((performance.now() - this.since) / 1000) * RATE;
    }
    pause() {
      if (this.since === null) return;
      this.base = this.frames();
      this.since = null;
    }
    resume() { if (this.since === null) this.since = performance.now(); }
    running() { return true; }
    figures() {
      return { kind: 'none (' + this.why + ')', contextState: 'none', sampleRate: RATE,
        posted: this.posted, consumed: Math.floor(this.frames()), underruns: 0, peak: this.peak };
    }
    close() { this.pause(); }
  }

  // ---- One run of the program ---------------------------------------------------
  let run = null;
  let state = 'loading';
  let paused = false; // the viewer's pause, for the current run
  const times = { loaded: null, gesture: null, output: null, main: null, sound: null, firstFrame: null,
    ended: null };

  function setState(s, message) {
    state = s;
    document.body.dataset.state = s;
    if (message !== undefined) statusLine.textContent = message;
    updateControls();
  }

  // The browser's clock as --time takes it, HH:MM:SS.
  function timeOfDay() {
    const d = new Date();
    const two = (n) => String(n).padStart(2, '0');
    return two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());
  }

  // The program's command line: the set-up options of every program. The
  // sound comes from the chooser and the time of day from the clock; every
  // other parameter of the page's address but the page's own is an option
  // of the same name (?step=9 is --step 9, ?no-fpu is --no-fpu), which the
  // program checks as hazeloop does.
  const PAGE_PARAMS = new Set(['sound', 'output']);
  function programArgs(sound) {
    const args = ['--sound', sound, '--time', timeOfDay()];
    for (const [name, value] of params) {
      if (PAGE_PARAMS.has(name)) continue;
      args.push('--' + name);
      if (value !== '') args.push(value);
    }
    return args;
  }

  class Run {
    constructor(sound, output) {
      this.sound = sound;
      this.output = output;
      this.mod = null;
      this.cancelled = false;
      this.retraces = 0;
      this.lastRetrace = null;
      this.presented = 0;
      this.shown = null;
      this.history = [];
      this.exitCode = null;
      this.endTime = null;
      this.console = '';
      this.silentSince = performance.now();
      this.wasRunning = false;
      this.suspended = false; // asked to stop (a pause, a hidden page)
      this.held = null; // the clock once stopped, and after resuming until the output plays again
      this.busy = 0; // ms the program ran on the page's thread
      this.turnStart = 0;
      this.note = ''; // what the status line says while it plays
      const self = this;
      // What the program calls (src/page/host.cpp).
      this.api = {
        clock: () => self.clock(),
        outputBuffering: () => self.output.buffering,
        draw: (rgba, w, h, index, time, order, row) => self.draw(rgba, w, h, index, time, order, row),
        audio: (samples) => self.output.push(samples.slice()),
        console: (c) => self.write(c),
        retrace: (index, time) => { self.retraces += 1; self.lastRetrace = { index, time }; },
        exit: (code, time) => self.exit(code, time),
        refused: (code, why) => self.refuse(code, why),
        nextFrame: () => {
          self.busy += performance.now() - self.turnStart;
          return new Promise((resolve) => {
            requestAnimationFrame(() => {
              if (self.cancelled) return;
              self.turnStart = performance.now();
              resolve();
            });
          });
        },
      };
    }

    clock() {
      if (this.suspended && this.held !== null) return this.held;
      // A context that the browser keeps from playing would hold the show
      // back for good: after a second and a half the wall clock takes over.
      if (this.output.running()) {
        this.wasRunning = true;
      } else if (!this.wasRunning && !document.hidden &&
                 performance.now() - this.silentSince > 1500) {
        this.goSilent('the browser keeps the sound off');
      }
      const c = this.output.frames() / RATE;
      if (this.held !== null && !this.suspended) {
        // Resumed: the clock stays where it was held until the output plays
        // again and its own reading has caught up, so that it never goes back.
        if (!this.output.running() || c < this.held) return this.held;
        this.held = null;
      }
      return c;
    }

    // Stops the clock and the sound (a pause, or a hidden page), or lets
    // them go on. The clock stops where the sound stopped: an audio context
    // takes a while to suspend, and until it has, its sound plays on and
    // the clock, the pictures and the program with it.
    suspend(on) {
      if (on === this.suspended) return;
      this.suspended = on;
      const out = this.output;
      if (out instanceof SilentOutput) {
        if (on) {
          this.held = this.clock();
          out.pause();
        } else {
          out.resume();
        }
      } else if (on) {
        out.ctx.suspend().then(() => {
          if (this.suspended && this.output === out) this.held = out.frames() / RATE;
        });
      } else {
        this.silentSince = performance.now();
        out.ctx.resume();
      }
    }

    goSilent(why) {
      if (this.output instanceof SilentOutput) return;
      const at = this.output.frames();
      this.output.close();
      this.output = new SilentOutput(why);
      this.output.base = at;
      this.output.resume();
      this.note = 'Playing without sound: ' + why + '.';
      statusLine.textContent = this.note;
    }

    draw(rgba, w, h, index, time, order, row) {
      if (this.cancelled) return;
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
      }
      const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, w * h * 4);
      g2d.putImageData(new ImageData(pixels, w, h), 0, 0);
      const now = performance.now();
      if (times.firstFrame === null) times.firstFrame = now;
      this.presented += 1;
      this.shown = { index, time, order, row, mode: w === 320 ? 0x13 : 0x03 };
      this.history.push({ wall: now, index, time, order, row, clock: this.clock() });
      if (this.history.length > HISTORY) this.history.splice(0, this.history.length - HISTORY);
    }

    write(c) {
      if (c === 13) return;
      this.console += String.fromCharCode(c);
      consoleText.textContent = this.console;
    }

    async start(args) {
      const self = this;
      const mod = await createHazeloop({
        page: this.api,
        instantiateWasm(imports, receive) {
          compiled.then((m) => WebAssembly.instantiate(m, imports).then((i) => receive(i, m)))
            .catch((e) => self.fail('cannot start the program: ' + e));
          return {};
        },
        print: (text) => console.log(text),
        printErr: (text) => {
          console.error(text);
          statusLine.textContent = text;
        },
        onAbort: (what) => self.fail('the program stopped: ' + what),
      });
      if (this.cancelled) return;
      this.mod = mod;
      times.main = performance.now();
      this.turnStart = times.main;
      mod.callMain(args);
    }

    exit(code, time) {
      this.exitCode = code;
      this.endTime = time;
      this.output.end();
      setState('ending');
      // Let the sound play out and the last picture (the text screen) come
      // up at its time, then close the output.
      const deadline = performance.now() + 1000 * Math.max(0, time - this.clock()) + 500;
      const step = () => {
        if (this.cancelled) return;
        const c = this.clock();
        if (c >= time - 0.002 || performance.now() > deadline) {
          this.mod._hz_present(Infinity);
          this.finish();
          return;
        }
        this.mod._hz_present(c);
        requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    }

    finish() {
      this.output.close();
      // DOS's cursor blinks under the farewell line, at a sixteenth of the
      // display's rate, until the next run.
      let on = true;
      const blink = () => {
        if (this.cancelled) return;
        on = !on;
        this.mod._hz_end_cursor(on ? 1 : 0);
        setTimeout(blink, 8000 / RETRACE_HZ);
      };
      setTimeout(blink, 8000 / RETRACE_HZ);
      times.ended = performance.now();
      // The farewell line, also as text: the text screen is small on a phone.
      farewellLine.textContent = this.console.trim();
      setState('ended', this.exitCode === 0
        ? 'The show has ended.'
        : 'The program ended with exit code ' + this.exitCode + '.');
    }

    // The program refused the options it was given: the run ends at once,
    // with the program's reason, and the poster comes back.
    refuse(code, why) {
      if (this.cancelled) return;
      this.cancel();
      this.exitCode = code;
      times.ended = performance.now();
      delete document.body.dataset.played;
      // The next run takes the chooser's hardware, and so does a reload.
      const u = new URL(location.href);
      u.searchParams.set('sound', chooser.value);
      history.replaceState(null, '', u);
      // A refused ?sound= is mended by the chooser; any other option only in
      // the address.
      setState('ended', 'The program refused its set-up: "' + why + '". ' +
        (/^--sound /.test(why) ? 'Choose the sound hardware and watch again.'
          : 'Mend the page\'s address and load it again.'));
    }

    fail(why) {
      if (this.cancelled) return;
      this.cancel();
      console.error('hazeloop: ' + why);
      setState('failed', 'hazeloop: ' + why + '. Click or press a key to try again.');
    }

    cancel() {
      this.cancelled = true;
      this.output.close();
    }

    figures() {
      return {
        sound: this.sound,
        retraces: this.retraces,
        lastRetrace: this.lastRetrace,
        presented: this.presented,
        busyMs: this.busy,
        shown: this.shown,
        clock: this.clock(),
        audio: this.output.figures(),
        exitCode: this.exitCode,
        endTime: this.endTime,
        console: this.console,
      };
    }
  }

  // A run's clock and sound stop while the viewer has paused it or the page
  // is hidden.
  function updateSuspension() {
    if (run && (state === 'running' || state === 'paused')) run.suspend(paused || document.hidden);
  }

  let generation = 0; // of startRun, so that only the latest start goes on
  let firstSound = null; // a ?sound= that the chooser does not offer, for the first run
  function startRun() {
    if (run) run.cancel();
    const mine = ++generation;
    const sound = firstSound || chooser.value;
    firstSound = null;
    down.clear();
    paused = false;
    times.output = times.main = times.sound = times.firstFrame = times.ended = null;
    consoleText.textContent = '';
    farewellLine.textContent = '';
    document.body.dataset.played = '';
    setState('running', '');
    const args = programArgs(sound);
    (async () => {
      const ctx = boot.audioContext;
      // (A pause of the run before may have left it suspended.)
      if (ctx && !document.hidden) ctx.resume();
      let output = null;
      let why = boot.audioError;
      if (ctx && ctx.sampleRate === RATE) {
        try {
          output = await AudioOutput.open(ctx);
        } catch (e) {
          why = String(e.message || e);
        }
      } else if (ctx) {
        why = 'the audio device does not take 48 kHz';
      }
      if (mine !== generation) {
        if (output) output.close();
        return;
      }
      let note = '';
      if (!output) {
        output = new SilentOutput(why || 'no Web Audio');
        output.resume();
        note = 'Playing without sound: ' + output.why + '.';
      }
      times.output = performance.now();
      const r = new Run(sound, output);
      r.note = note;
      if (state === 'running') statusLine.textContent = note;
      run = r;
      updateSuspension();
      try {
        await r.start(args);
      } catch (e) {
        r.fail(String(e.message || e));
      }
    })();
  }

  // ---- The controls -------------------------------------------------------------
  let startWhenLoaded = false;

  // Starts the show (or a fresh run of it) when it is not playing; true
  // when the gesture was used.
  function gesture() {
    if (state === 'loading' && !startWhenLoaded) {
      times.gesture = performance.now();
      boot.want();
      startWhenLoaded = true;
      updateControls();
      return true;
    }
    if (state === 'ready' || state === 'ended' || state === 'failed') {
      times.gesture = performance.now();
      boot.prepareAudio();
      startRun();
      return true;
    }
    return false;
  }

  function setPaused(on) {
    if (state !== 'running' && state !== 'paused') return;
    paused = on;
    updateSuspension();
    setState(on ? 'paused' : 'running', on ? 'Paused.' : run ? run.note : '');
  }

  // The play button, Space and a click on the picture: start, pause, resume,
  // watch again.
  function playOrPause() {
    if (state === 'running') setPaused(true);
    else if (state === 'paused') setPaused(false);
    else gesture();
  }

  const fullscreenElement = () => document.fullscreenElement || document.webkitFullscreenElement;
  const canFullscreen = !!(stage.requestFullscreen || stage.webkitRequestFullscreen);
  function toggleFullscreen() {
    if (!canFullscreen) return;
    if (fullscreenElement()) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
      return;
    }
    const request = stage.requestFullscreen || stage.webkitRequestFullscreen;
    const p = request.call(stage);
    if (p && p.catch) p.catch(() => {}); // refused: the page stays as it is
  }

  function toggleMute() {
    settings.muted = !settings.muted;
    // Unmuting a volume of nothing gives back a volume that is heard.
    if (!settings.muted && settings.volume === 0) settings.volume = 50;
    settings.save();
    applyVolume();
  }

  const LABELS = {
    loading: ['Start', '#i-play'], ready: ['Start', '#i-play'], running: ['Pause', '#i-pause'],
    paused: ['Resume', '#i-play'], ending: ['Pause', '#i-pause'], ended: ['Watch again', '#i-again'],
    failed: ['Try again', '#i-again'],
  };
  function updateControls() {
    const [label, icon] = LABELS[state];
    playButton.querySelector('span').textContent = label;
    playButton.querySelector('use').setAttribute('href', icon);
    playButton.title = label + (state === 'running' || state === 'paused' ? ' (Space)' : '');
    playButton.disabled = state === 'ending' || (state === 'loading' && startWhenLoaded);
    const full = !!fullscreenElement();
    fullscreenButton.hidden = !canFullscreen;
    fullscreenButton.setAttribute('aria-pressed', String(full));
    fullscreenButton.title = (full ? 'Leave full screen' : 'Full screen') + ' (F)';
  }

  overlay.addEventListener('click', (e) => {
    e.preventDefault();
    gesture();
  });
  // A button clicked with the mouse or a finger gives the focus back, so
  // that Space goes on pausing the show rather than pressing that button
  // again; one pressed from the keyboard keeps it.
  const button = (el, action) => el.addEventListener('click', (e) => {
    if (e.detail > 0) el.blur();
    action();
  });
  button(playButton, playOrPause);
  button(fullscreenButton, toggleFullscreen);
  button(muteButton, toggleMute);
  volumeSlider.addEventListener('input', () => {
    settings.volume = Number(volumeSlider.value);
    settings.muted = false;
    settings.save();
    applyVolume();
  });
  // A click or tap on the picture: as the play button (the start button
  // covers it before the show).
  canvas.addEventListener('click', () => playOrPause());
  document.addEventListener('fullscreenchange', () => updateControls());
  document.addEventListener('webkitfullscreenchange', () => updateControls());

  // The page's own keys; every other key goes to the machine during the show.
  const PAGE_KEYS = { Space: playOrPause, KeyF: toggleFullscreen, KeyM: toggleMute };
  // The keys that a focused control works with itself.
  const controlKeys = (target) => {
    const t = target instanceof Element ? target : null;
    if (!t) return null;
    if (t.closest('select')) return (code) => code !== 'Escape';
    if (t.closest('input')) return (code) => /^(Arrow|Page|Home$|End$)/.test(code);
    if (t.closest('button')) return (code) => code === 'Space' || /Enter$/.test(code);
    return null;
  };

  const down = new Set(); // keys whose make code went to the machine
  function key(e, pressed) {
    const ownKeys = controlKeys(e.target);
    if (ownKeys && ownKeys(e.code)) return;
    // Leave the browser's own shortcuts alone.
    if (e.code === 'Tab' || e.ctrlKey || e.metaKey || e.code === 'F5' || e.code === 'F11' ||
        e.code === 'F12')
      return;
    if (pressed && !e.repeat && PAGE_KEYS[e.code] && !e.altKey) {
      e.preventDefault();
      PAGE_KEYS[e.code]();
      return;
    }
    if (pressed && boot.startsShow(e) && gesture()) {
      e.preventDefault();
      return;
    }
    if (state === 'paused' && pressed && e.code === 'Escape') setPaused(false);
    if (state !== 'running' || !run || !run.mod) return;
    const sc = SCAN_CODES[e.code];
    if (!sc || PAGE_KEYS[e.code]) return;
    if (!pressed && !down.has(e.code)) return;
    e.preventDefault();
    if (pressed) down.add(e.code);
    else down.delete(e.code);
    // A held key repeats its make code, as the keyboard's typematic does.
    run.mod._hz_key(sc[0], pressed ? 1 : 0, sc[1] ? 1 : 0);
  }
  window.addEventListener('keydown', (e) => key(e, true));
  window.addEventListener('keyup', (e) => key(e, false));

  // The chooser lists the program's own set-ups (the build writes them into
  // index.html). A ?sound= that is not among them goes to the program as it
  // stands, which refuses it and says why.
  const asked = params.get('sound');
  if (asked && Array.from(chooser.options).some((o) => o.value === asked)) chooser.value = asked;
  else if (asked) firstSound = asked;
  chooser.addEventListener('change', () => {
    const u = new URL(location.href);
    u.searchParams.set('sound', chooser.value);
    history.replaceState(null, '', u);
    chooser.blur(); // the keys go to the page again
    // A change during the show starts it again with the new hardware.
    if (state === 'running' || state === 'paused' || state === 'ending') startRun();
  });

  // A hidden page stops the sound, and with it the show's clock.
  document.addEventListener('visibilitychange', () => updateSuspension());

  applyVolume();
  startWhenLoaded = boot.takeOver();
  if (startWhenLoaded) times.gesture = boot.gestureTime;
  setState('loading');
  compiled.then(() => {
    times.loaded = performance.now();
    if (state !== 'loading') return;
    setState('ready');
    if (startWhenLoaded) startRun();
  }, (e) => {
    console.error('hazeloop: ' + e);
    setState('failed', simd() ? 'hazeloop: the program could not be loaded (' + e + ').'
      : 'hazeloop: this browser has no WebAssembly SIMD, which the program needs ' +
        '(Chrome and Edge 91, Firefox 89 and Safari 16.4 have it).');
  });

  window.hazeloopPage = {
    get state() { return state; },
    figures() {
      return Object.assign({ state, paused, times: Object.assign({}, times),
        volume: { setting: settings.volume, muted: settings.muted,
          gain: master ? master.gain.value : null } },
        run ? run.figures() : {});
    },
    history() { return run ? run.history.slice() : []; },
    // The audio graph of the current run: the output node (the program's
    // sound) and the gain node after it (the volume), for the tests to
    // listen to.
    audioGraph() {
      return run && run.output.node ? { context: run.output.ctx, source: run.output.node, master }
        : null;
    },
    // The picture last drawn, as the program holds it: { width, height,
    // pixels (palette indices), palette (6-bit DAC values) }, or null.
    shownPicture() {
      const m = run && run.mod;
      if (!m || !m._hz_shown_width()) return null;
      const width = m._hz_shown_width(), height = m._hz_shown_height();
      const pixels = m.HEAPU8.slice(m._hz_shown_pixels(), m._hz_shown_pixels() + width * height);
      const palette = m.HEAPU8.slice(m._hz_shown_palette(), m._hz_shown_palette() + 768);
      return { width, height, pixels, palette };
    },
  };
})();
