// The page in a real browser: Debian's chromium, headless, driven by
// playwright-core, with the page served from 127.0.0.1 by a small static
// server of this script (which can hold files back, as a slow link would).
//
// Loading: the progress of the program's code shows on the start button,
// and a click or a key press made before the page's scripts have arrived
// starts the show once they have. A sound set-up that the program refuses
// ends the run with its reason; the chooser offers the program's own.
// The show (AudioWorklet output, Sound Blaster 16): before the start the
// poster and the start button show; the gesture starts it; the canvas holds
// exactly the picture the program last drew, in the colours of its palette,
// at the 4:3 shape with pixelated scaling; the display's frames advance at
// 70.086 Hz of real time; the AudioContext runs at 48 kHz and plays the
// program's sound without a gap; every picture is shown when its moment is
// at the speaker, with the song position that the native build has at that
// frame. Volume 0 and mute make the output silent while the program still
// plays. A pause stops the virtual clock, the picture and the sound;
// resuming goes on in step. Full screen shows the picture at 4:3 with sharp
// scaling between black bars. Escape ends the show with the farewell line
// on the text screen, which stays; a key press starts a fresh run; the
// sound chooser restarts the show on other hardware; volume and mute are
// remembered on the next visit. Then the ScriptProcessor output, started
// by a key press, on a coloured part of the show (so that the order of the
// colour channels shows); a browser without Web Audio, where the wall clock
// keeps the time; and a phone, upright and sideways. No console error on
// the way.
//
// Screenshots (before the start, during the show, paused, full screen, at
// the end, loading, on a phone) are written to --shots DIR and each is
// checked by its pixels.
//
// Usage: node page_test.mjs --page DIR --node-modules DIR --chromium PATH
//        --framehash PATH --shots DIR   (prints "SKIPPED: ..." when a tool is missing)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import zlib from 'node:zlib';

import { inside, openLab } from './screenshot_checks.mjs';

const DISPLAY_HZ = 125875 / 1796; // the VGA's retrace rate
const RATE = 48000;
const FAREWELL = /> hazeloop by .+ you are visitor number \d+ </;

function parseArgs() {
  const a = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i + 1 < argv.length; i += 2) a[argv[i].replace(/^--/, '')] = argv[i + 1];
  return a;
}

function skip(why) {
  console.log('SKIPPED: ' + why);
  process.exit(0);
}

const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log((ok ? 'ok    ' : 'FAIL  ') + what);
}

function within(value, expected, tolerance) {
  return Math.abs(value - expected) <= expected * tolerance;
}

// The song position of every frame of the native build with this set-up.
function referencePositions(framehash, sound, frames) {
  const out = execFileSync(framehash, ['--sound', sound, '--frames', String(frames)], {
    encoding: 'utf8', maxBuffer: 1 << 26,
  });
  const ref = new Map();
  for (const line of out.split('\n')) {
    const f = line.split(' ');
    if (f.length === 5 && /^\d+$/.test(f[0])) ref.set(Number(f[0]), [Number(f[3]), Number(f[4])]);
  }
  return ref;
}

// The page's files. A file can be held back: hold(name, bytes) sends the
// first `bytes` of it (none: only the headers wait) and keeps the rest until
// the returned function is called.
function serve(dir) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript',
    '.wasm': 'application/wasm', '.png': 'image/png', '.svg': 'image/svg+xml' };
  const held = new Map();
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const file = path.join(dir, path.normalize(name === '/' ? '/index.html' : name));
    if (!file.startsWith(dir)) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, async (err, data) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      const hold = held.get(path.basename(file));
      if (hold && hold.bytes === null) await hold.released;
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        'Content-Length': data.length });
      if (hold && hold.bytes !== null) {
        res.write(data.subarray(0, hold.bytes));
        await hold.released;
        res.end(data.subarray(hold.bytes));
      } else {
        res.end(data);
      }
    });
  });
  server.hold = (name, bytes = null) => {
    let release;
    const released = new Promise((r) => { release = r; });
    held.set(name, { bytes, released });
    return () => {
      held.delete(name);
      release();
    };
  };
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Console errors, uncaught exceptions and failed requests of a page.
function watch(page, label) {
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`${label}: console error: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`${label}: uncaught: ${e}`));
  page.on('requestfailed', (r) => problems.push(`${label}: request failed: ${r.url()}`));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`${label}: HTTP ${r.status()}: ${r.url()}`); });
  return problems;
}

const figures = (page) => page.evaluate(() => Object.assign(window.hazeloopPage.figures(),
  { wall: performance.now() }));

const waitState = (page, state, timeout = 15000) =>
  page.waitForFunction((s) => window.hazeloopPage && window.hazeloopPage.state === s, state, { timeout });

const box = (page, selector) => page.locator(selector).boundingBox();

// The picture the program last drew, as plain arrays.
const shownPicture = (page) => page.evaluate(() => {
  const p = window.hazeloopPage.shownPicture();
  return p && { width: p.width, height: p.height, pixels: Array.from(p.pixels),
    palette: Array.from(p.palette) };
});

// Every canvas pixel against the picture the program last drew: its palette
// index's DAC entry, widened from 6 to 8 bits. Read in one turn of the page,
// so that no new picture comes in between.
const comparePicture = (page) => page.evaluate(() => {
  const c = document.getElementById('screen');
  const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const shown = window.hazeloopPage.shownPicture();
  if (!shown || shown.width !== c.width || shown.height !== c.height)
    return { width: c.width, height: c.height, mismatches: -1, lit: 0, coloured: 0, colours: 0,
      first: { shown: shown && [shown.width, shown.height] } };
  const wide = (v) => ((v & 63) << 2) | ((v & 63) >> 4);
  let mismatches = 0, lit = 0, coloured = 0, first = null;
  const indices = new Set();
  for (let i = 0; i < shown.pixels.length; ++i) {
    const p = shown.pixels[i], o = 4 * i;
    const want = [wide(shown.palette[3 * p]), wide(shown.palette[3 * p + 1]), wide(shown.palette[3 * p + 2])];
    if (want[0] !== data[o] || want[1] !== data[o + 1] || want[2] !== data[o + 2]) {
      if (!first) first = { x: i % c.width, y: Math.floor(i / c.width), index: p, want,
        got: [data[o], data[o + 1], data[o + 2]] };
      mismatches += 1;
    }
    if (data[o] + data[o + 1] + data[o + 2] > 0) lit += 1;
    if (data[o] !== data[o + 1] || data[o + 1] !== data[o + 2]) coloured += 1;
    indices.add(p);
  }
  return { width: c.width, height: c.height, mismatches, lit, coloured, colours: indices.size, first };
});

// The loudest sample, over `ms` of the context's rendering, of the
// program's sound (the output node) and of what leaves the volume's gain.
const listen = (page, ms) => page.evaluate((ms) => new Promise((resolve) => {
  const g = window.hazeloopPage.audioGraph();
  const tap = (node) => {
    const a = g.context.createAnalyser();
    a.fftSize = 2048;
    node.connect(a);
    return a;
  };
  const source = tap(g.source), output = tap(g.master);
  const buf = new Float32Array(2048);
  const peaks = { source: 0, output: 0, reads: 0 };
  const read = (a, k) => {
    a.getFloatTimeDomainData(buf);
    for (const v of buf) peaks[k] = Math.max(peaks[k], Math.abs(v));
  };
  const until = g.context.currentTime + ms / 1000;
  const poll = setInterval(() => {
    read(source, 'source');
    read(output, 'output');
    peaks.reads += 1;
    if (g.context.currentTime >= until) {
      clearInterval(poll);
      g.source.disconnect(source);
      g.master.disconnect(output);
      resolve(peaks);
    }
  }, 20);
}), ms);

// Waits until the program's virtual time has stood still for `quietMs`.
const waitStill = async (page, quietMs) => {
  await page.evaluate(() => { window.stillWatch = { retraces: -1, since: 0 }; });
  await page.waitForFunction((quiet) => {
  const f = window.hazeloopPage.figures();
  const w = window.stillWatch;
  const now = performance.now();
  if (f.retraces !== w.retraces) {
    w.retraces = f.retraces;
    w.since = now;
  }
  return now - w.since >= quiet;
  }, quietMs, { timeout: 15000, polling: 50 });
};

// Two readings of the figures `seconds` apart while the show runs steadily.
// On a machine busy with other work a window can catch a stall of the
// whole browser (its audio device falls behind as well), so the window is
// taken again, up to four times, until `steady(a, b)` holds; the checks
// then judge the last one.
async function steadyWindow(page, seconds, steady) {
  let a, b;
  for (let i = 0; i < 4; ++i) {
    a = await figures(page);
    await page.waitForTimeout(1000 * seconds);
    b = await figures(page);
    if (steady(a, b)) break;
    const r = rates(a, b);
    console.log(`note  not steady, measured again (retraces ${r.retraces.toFixed(2)} Hz, sound ` +
      `${r.sound.toFixed(0)} frames/s, clock ${r.clock.toFixed(3)}, ${b.audio.underruns - a.audio.underruns} gaps)`);
  }
  return [a, b];
}

// The rates of a window: seconds of wall time, retraces and shown pictures
// per second, sound frames played per second, clock seconds per second.
function rates(a, b) {
  const s = (b.wall - a.wall) / 1000;
  return { s, retraces: (b.retraces - a.retraces) / s, shown: (b.shown.index - a.shown.index) / s,
    presented: (b.presented - a.presented) / s, sound: (b.audio.consumed - a.audio.consumed) / s,
    clock: (b.clock - a.clock) / s };
}

// A window in which the show keeps real time: the display's rate, the
// output's rate and the clock's, no gap.
const realTime = (tolerance) => (a, b) => {
  const r = rates(a, b);
  return within(r.retraces, DISPLAY_HZ, tolerance) && within(r.shown, DISPLAY_HZ, tolerance) &&
    within(r.sound, RATE, tolerance) && within(r.clock, 1, tolerance) &&
    b.audio.underruns === a.audio.underruns;
};

// The pictures shown between two readings of the figures: each when its
// moment is at the speaker, with the native build's song position.
function checkInStep(history, a, b, ref, what) {
  const shown = history.filter((e) => e.wall >= a.wall && e.wall <= b.wall);
  const late = shown.map((e) => e.clock - e.time).sort((x, y) => x - y);
  const p95 = late[Math.floor(late.length * 0.95)];
  check(shown.length > 0 && late[0] >= -0.001 && p95 <= 0.035,
    `${what}: pictures appear with their sound (clock minus picture time: min ` +
    `${(1000 * late[0]).toFixed(1)} ms, 95% ${(1000 * p95).toFixed(1)} ms)`);
  const wrong = shown.filter((e) => ref.has(e.index) &&
    (ref.get(e.index)[0] !== e.order || ref.get(e.index)[1] !== e.row));
  const compared = shown.filter((e) => ref.has(e.index)).length;
  check(compared > 50 && wrong.length === 0,
    `${what}: song positions match the native build at ${compared} shown frames` +
    (wrong.length ? ` (first wrong: frame ${wrong[0].index} ${wrong[0].order}/${wrong[0].row})` : ''));
}

async function screenshot(page, lab, shots, name, options = {}) {
  const png = await page.screenshot(options);
  fs.writeFileSync(path.join(shots, name + '.png'), png);
  await lab.load(name, png);
  return name;
}

// The monitor's region of a screenshot against the picture the program
// holds: no colour but the picture's (sharp scaling), and the same picture
// (a grid of mean colours).
async function checkScreenshotPicture(lab, shot, rect, picture, what) {
  await lab.picture('held', picture);
  const foreign = await lab.foreign(shot, rect, picture);
  const grid = await lab.compareGrids(shot, rect, 'held', null, 16, 12);
  check(foreign.count === 0 && grid.mean < 3 && grid.max < 20,
    `${what}: the screenshot shows the program's picture, sharply scaled (${foreign.count} pixels ` +
    `of other colours than its ${foreign.colours}, grid difference mean ${grid.mean.toFixed(2)} ` +
    `max ${grid.max.toFixed(1)})` + (foreign.first ? ' ' + JSON.stringify(foreign.first) : ''));
}

async function loadingScenario(browser, base, server, lab, shots) {
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  const problems = watch(page, 'loading');
  const wasmSize = fs.statSync(path.join(server.dir, 'hazeloop.wasm')).size;
  const half = Math.floor(wasmSize / 2);
  const releaseScript = server.hold('page.js');
  const releaseWasm = server.hold('hazeloop.wasm', half);
  await page.goto(base + '/index.html?sound=sb16', { waitUntil: 'commit' });
  await page.waitForFunction((half) => {
    const p = document.getElementById('progress');
    return p && p.max > 1 && p.value >= half;
  }, half, { timeout: 15000 });
  const progress = await page.evaluate(() => {
    const p = document.getElementById('progress');
    return { value: p.value, max: p.max, text: document.getElementById('loading-text').textContent,
      scripts: !!window.hazeloopPage };
  });
  const percent = Math.floor((100 * half) / wasmSize); // 49 or 50, as the size falls
  check(!progress.scripts && progress.value === half && progress.max === wasmSize &&
        progress.text.includes(`${percent}%`),
    `while the program loads the start button shows its progress (${progress.value} of ` +
    `${progress.max} bytes: "${progress.text}")`);
  const shot = await screenshot(page, lab, shots, 'loading');
  const bar = inside(await box(page, '#progress'));
  const barLeft = { x: bar.x, y: bar.y, w: Math.floor(bar.w / 2) - 4, h: bar.h };
  const barRight = { x: bar.x + Math.ceil(bar.w / 2) + 4, y: bar.y, w: Math.floor(bar.w / 2) - 4, h: bar.h };
  const filled = await lab.near(shot, barLeft, [226, 222, 72], 40);
  const empty = await lab.near(shot, barRight, [226, 222, 72], 40);
  check(filled > 0.8 * barLeft.w * barLeft.h && empty < 0.05 * barRight.w * barRight.h,
    `the screenshot shows the bar half filled (${filled} and ${empty} pixels of its colour in its halves)`);

  // A click before page.js has arrived: remembered.
  await page.click('#start');
  const text = await page.locator('#loading-text').textContent();
  check(/as soon as it has loaded/.test(text), `a click while loading is remembered ("${text}")`);
  releaseScript();
  releaseWasm();
  await page.waitForFunction(() => window.hazeloopPage && window.hazeloopPage.figures().presented > 0,
    null, { timeout: 15000 });
  const f = await figures(page);
  check(f.state === 'running' && f.audio.kind === 'AudioWorklet' && f.audio.contextState === 'running',
    `the show starts once it has loaded, with its sound, without another gesture (${f.state}, ` +
    `${f.audio.kind} ${f.audio.contextState})`);
  await page.close();

  // A key pressed before page.js has arrived: remembered the same way.
  const keyed = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  problems.push(...watch(keyed, 'loading, a key'));
  const releaseAgain = server.hold('page.js');
  await keyed.goto(base + '/index.html?sound=sb16', { waitUntil: 'commit' });
  await keyed.waitForFunction(() => window.hazeloopBoot, null, { timeout: 15000 });
  await keyed.keyboard.press('Enter');
  const keyedText = await keyed.locator('#loading-text').textContent();
  const scriptsYet = await keyed.evaluate(() => !!window.hazeloopPage);
  releaseAgain();
  await keyed.waitForFunction(() => window.hazeloopPage && window.hazeloopPage.figures().presented > 0,
    null, { timeout: 15000 });
  const k = await figures(keyed);
  check(!scriptsYet && /as soon as it has loaded/.test(keyedText) && k.state === 'running' &&
        k.audio.kind === 'AudioWorklet' && k.audio.contextState === 'running',
    `a key pressed before page.js has arrived is remembered ("${keyedText}") and starts the show ` +
    `with its sound (${k.state}, ${k.audio.kind} ${k.audio.contextState})`);
  await keyed.close();
  return problems;
}

// A ?sound= that the program does not have: the program refuses it, and the
// page ends the run with the program's reason, the poster up and the
// chooser's hardware for the next run. The chooser offers the program's own
// set-ups, each one that the program takes.
async function refusedScenario(browser, base, lab, shots, framehash) {
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  const problems = watch(page, 'refused');
  await page.goto(base + '/index.html?sound=nonesuch');
  await waitState(page, 'ready', 30000);
  const options = await page.evaluate(() =>
    Array.from(document.getElementById('sound').options, (o) => [o.value, o.textContent]));
  const refusedByProgram = options.filter(([v]) => {
    try {
      execFileSync(framehash, ['--sound', v, '--frames', '1'], { stdio: 'ignore' });
      return false;
    } catch (e) {
      return true;
    }
  });
  check(options.length > 1 && refusedByProgram.length === 0 &&
        options.every(([v, words]) => words.length > v.length) &&
        (await page.locator('#sound').inputValue()) === 'sb16',
    `the chooser offers the program's own set-ups, each one that the program takes ` +
    `(${options.map(([v]) => v).join(', ')}` +
    (refusedByProgram.length ? `; refused: ${refusedByProgram.map(([v]) => v)}` : '') + ')');

  await page.click('#start');
  await waitState(page, 'ended');
  const f = await figures(page);
  const status = await page.locator('#status').textContent();
  check(f.exitCode === 64 && f.sound === 'nonesuch' && f.presented === 0 &&
        /refused/.test(status) && /--sound nonesuch: not a sound set-up/.test(status) &&
        (await page.locator('#play').textContent()).trim() === 'Watch again' &&
        new URL(page.url()).searchParams.get('sound') === 'sb16',
    `a set-up that the program refuses ends the run at once with its reason ("${status}", exit ` +
    `code ${f.exitCode}) and offers to watch again on the chooser's hardware`);
  const shot = await screenshot(page, lab, shots, 'refused');
  const grid = await lab.compareGrids(shot, inside(await box(page, '#monitor')), 'poster', null, 16, 12);
  check(grid.mean < 4, `the screenshot shows the poster again (grid difference mean ${grid.mean.toFixed(2)})`);

  await page.locator('#play').click();
  await page.waitForFunction(() => window.hazeloopPage.figures().presented > 5, null, { timeout: 15000 });
  const again = await figures(page);
  check(again.state === 'running' && again.sound === 'sb16',
    `watching again plays the show on the chooser's hardware (${again.sound})`);
  await page.close();
  // The program says why on its error output, which the page logs as an error.
  return problems.filter((p) => !/--sound nonesuch: not a sound set-up/.test(p));
}

async function showScenario(browser, base, ref, lab, shots, report) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  const page = await context.newPage();
  const problems = watch(page, 'show');
  await page.goto(base + '/index.html?sound=sb16');
  await waitState(page, 'ready', 30000);
  await page.evaluate(() => document.getElementById('poster').decode());

  // ---- Before the start ----------------------------------------------------------
  const prompt = page.locator('#start');
  check(await prompt.isVisible() && /click or press a key to start/i.test(await prompt.textContent()),
    'before the gesture the page asks to click or press a key');
  check((await figures(page)).presented === undefined, 'nothing runs before the gesture');
  const head = await page.evaluate(() => ({
    title: document.title, h1: document.querySelector('h1').textContent,
    tagline: document.querySelector('.tagline').textContent,
    icon: document.querySelector('link[rel="icon"]').href,
    credits: Array.from(document.querySelectorAll('.credits li'), (li) => li.textContent.trim()),
  }));
  check(/hazeloop/.test(head.title) && /hazeloop/.test(head.h1) && head.tagline.length > 20 &&
        /icon\.svg$/.test(head.icon),
    `the page has a title, a description and an icon ("${head.title}", "${head.tagline}")`);
  const icon = await page.request.get(head.icon);
  check(icon.ok() && /<svg/.test(await icon.text()), 'the icon is an SVG picture');
  check(head.credits.length === 6 && head.credits.includes('MUSIC = SELVIK'),
    `the credits are the show's (${head.credits.join('; ')})`);

  const monitor = inside(await box(page, '#monitor'));
  const before = await screenshot(page, lab, shots, 'before-start');
  const poster = await lab.load('poster', fs.readFileSync(path.join(lab.dir, 'poster.png')));
  // The top of the picture is the poster's; the start button is drawn over
  // its middle and darkens its foot.
  const top = await lab.compareGrids(before, monitor, 'poster', null, 16, 12, 0, 5);
  const disc = await lab.near(before, { x: monitor.x + Math.round(monitor.w / 2) - 60,
    y: monitor.y + Math.round(monitor.h / 2) - 60, w: 120, h: 120 }, [226, 222, 72], 30);
  check(poster.width === 1600 && poster.height === 1200 && top.mean < 4 && top.max < 16 && disc > 500,
    `the screenshot before the start shows the poster, ${poster.width}x${poster.height} (grid ` +
    `difference mean ${top.mean.toFixed(2)}, max ${top.max.toFixed(1)}), and the start button over ` +
    `it (${disc} pixels of its ring)`);

  // ---- The show ---------------------------------------------------------------------
  await page.click('#start');
  await page.waitForFunction(() => window.hazeloopPage.figures().presented > 0, null, { timeout: 15000 });
  // From the steady state: a slow machine may still be optimising the
  // program's code in the first second.
  await page.waitForTimeout(1500);
  const [a, b] = await steadyWindow(page, 4, realTime(0.04));
  const { s, retraces: retraceHz, shown: shownHz, presented: presentHz } = rates(a, b);
  check(within(retraceHz, DISPLAY_HZ, 0.04), `retraces at the display's rate: ${retraceHz.toFixed(2)} Hz`);
  check(within(shownHz, DISPLAY_HZ, 0.05), `the shown picture advances at the display's rate: ${shownHz.toFixed(2)} Hz`);
  check(presentHz >= 40, `animation frames draw pictures: ${presentHz.toFixed(1)} per second`);

  check(b.audio.kind === 'AudioWorklet' && b.audio.contextState === 'running' &&
        b.audio.sampleRate === RATE,
        `the AudioContext runs (${b.audio.kind}, ${b.audio.contextState}, ${b.audio.sampleRate} Hz)`);
  const consumedHz = (b.audio.consumed - a.audio.consumed) / s;
  check(within(consumedHz, RATE, 0.04), `the output plays the program's sound at ${consumedHz.toFixed(0)} frames/s`);
  check(b.audio.underruns === a.audio.underruns, `no gap in the sound (${b.audio.underruns} underruns in all)`);
  check(b.audio.peak > 0.01, `the sound is not silent (peak ${b.audio.peak.toFixed(3)})`);
  const clockRate = (b.clock - a.clock) / s;
  check(within(clockRate, 1, 0.04), `the audio clock keeps real time (${clockRate.toFixed(3)})`);
  checkInStep(await page.evaluate(() => window.hazeloopPage.history()), a, b, ref, 'playing');
  const rows = (e) => e.order * 64 + e.row;
  check(rows(b.shown) > rows(a.shown), `the song moves on (${a.shown.order}/${a.shown.row} to ${b.shown.order}/${b.shown.row})`);

  const pic = await comparePicture(page);
  check(pic.width === 320 && pic.height === 200 && pic.mismatches === 0 && pic.lit > 0 && pic.colours > 1,
    `the canvas shows the program's picture in its palette (${pic.width}x${pic.height}, ` +
    `${pic.mismatches} pixels differ, ${pic.colours} colours)` + (pic.first ? ' ' + JSON.stringify(pic.first) : ''));
  const shape = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const r = c.getBoundingClientRect();
    return { ratio: r.width / r.height, rendering: getComputedStyle(c).imageRendering };
  });
  check(Math.abs(shape.ratio - 4 / 3) < 0.01 && shape.rendering === 'pixelated',
    `the picture fills a 4:3 box with pixelated scaling (${shape.ratio.toFixed(3)}, ${shape.rendering})`);

  report.firstFrameMs = a.times.firstFrame;
  report.readyMs = a.times.loaded;
  report.gestureToFrameMs = a.times.firstFrame - a.times.gesture;
  report.presentHz = presentHz;
  report.retraceHz = retraceHz;

  const during = await screenshot(page, lab, shots, 'during');
  await page.waitForTimeout(500);
  await screenshot(page, lab, shots, 'during-later');
  const lit = await lab.lit(during, monitor, 30);
  const moved = await lab.differing(during, 'during-later', monitor);
  const posterLike = await lab.compareGrids(during, monitor, 'poster', null, 16, 12);
  check(lit.count > 2000 && moved > 1000 && posterLike.mean > 10 &&
        (await page.locator('#play').textContent()).trim() === 'Pause',
    `the screenshots during the show show it moving (${lit.count} lit pixels, ${moved} changed ` +
    `in half a second; not the poster) with a pause button`);

  // ---- Volume and mute ------------------------------------------------------------------
  await page.locator('#volume').fill('0');
  await page.waitForFunction(() => window.hazeloopPage.figures().volume.gain === 0);
  const quiet = await listen(page, 1000);
  check(quiet.source > 0.01 && quiet.output === 0,
    `volume 0: the output is silent (peak ${quiet.output}) while the program plays ` +
    `(peak ${quiet.source.toFixed(3)}, ${quiet.reads} readings)`);
  await page.locator('#volume').fill('100');
  await page.waitForFunction(() => window.hazeloopPage.figures().volume.gain === 1);
  const loud = await listen(page, 500);
  check(loud.output > 0.01, `volume 100: the output plays the program's sound (peak ${loud.output.toFixed(3)})`);
  await page.keyboard.press('m');
  await page.waitForFunction(() => window.hazeloopPage.figures().volume.gain === 0);
  const muted = await listen(page, 500);
  check(muted.source > 0.01 && muted.output === 0 &&
        (await page.locator('#mute').getAttribute('aria-pressed')) === 'true',
    `M mutes: the output is silent (peak ${muted.output}) and the mute button says so`);
  await page.locator('#mute').click();
  await page.waitForFunction(() => window.hazeloopPage.figures().volume.gain === 1);
  check((await page.locator('#mute').getAttribute('aria-pressed')) === 'false', 'the mute button unmutes');

  // ---- Pause ---------------------------------------------------------------------------
  await page.keyboard.press('Space');
  await waitState(page, 'paused');
  // The program runs on to the end of its lead, then stands.
  await waitStill(page, 500);
  const p1 = await figures(page);
  const paused1 = await screenshot(page, lab, shots, 'paused');
  await page.waitForTimeout(1500);
  const p2 = await figures(page);
  const paused2 = await screenshot(page, lab, shots, 'paused-later');
  check(p2.retraces === p1.retraces && p2.lastRetrace.time === p1.lastRetrace.time &&
        p2.shown.index === p1.shown.index && p2.audio.consumed === p1.audio.consumed &&
        p2.clock === p1.clock && p2.audio.contextState === 'suspended',
    `Space pauses: the virtual clock stands (retrace ${p1.lastRetrace.index} at ` +
    `${p1.lastRetrace.time.toFixed(3)} s), and the picture (frame ${p1.shown.index}) and the sound ` +
    `(${p1.audio.consumed} frames played) hold over ${((p2.wall - p1.wall) / 1000).toFixed(1)} s`);
  const held = await shownPicture(page);
  const still = await lab.differing(paused1, paused2, monitor);
  check(still === 0 && /paused/i.test(await page.locator('#status').textContent()) &&
        (await page.locator('#play').textContent()).trim() === 'Resume',
    `the paused screenshots are the same (${still} pixels differ), the page says it is paused and offers to resume`);
  await checkScreenshotPicture(lab, paused1, monitor, held, 'paused');

  // ---- Full screen (paused, so that the picture is known) ------------------------------
  await page.keyboard.press('f');
  await page.waitForFunction(() => document.fullscreenElement === document.getElementById('stage'));
  await page.waitForFunction(() => {
    const r = document.getElementById('monitor').getBoundingClientRect();
    return r.height === window.innerHeight;
  });
  const full = await screenshot(page, lab, shots, 'fullscreen');
  const fbox = await box(page, '#monitor');
  const view = page.viewportSize();
  const fpic = inside(fbox);
  const left = { x: 0, y: 0, w: Math.floor(fbox.x) - 1, h: view.height };
  const right = { x: Math.ceil(fbox.x + fbox.width) + 1, y: 0, w: 0, h: view.height };
  right.w = view.width - right.x;
  const bars = (await lab.lit(full, left)).count + (await lab.lit(full, right)).count;
  check(Math.abs(fbox.width / fbox.height - 4 / 3) < 0.005 && fbox.height === view.height &&
        Math.abs(fbox.x + fbox.width / 2 - view.width / 2) < 1 && left.w > 100 && bars === 0,
    `F: full screen shows the picture at 4:3 (${fbox.width}x${fbox.height} of ${view.width}x${view.height}), ` +
    `centred between black bars (${bars} lit pixels in them)`);
  await checkScreenshotPicture(lab, full, fpic, held, 'full screen');
  await page.keyboard.press('f');
  await page.waitForFunction(() => !document.fullscreenElement);

  // ---- Resume --------------------------------------------------------------------------
  await page.locator('#play').click();
  await waitState(page, 'running');
  await page.waitForTimeout(1000);
  const [r1, r2] = await steadyWindow(page, 2, realTime(0.05));
  const rs = (r2.wall - r1.wall) / 1000;
  const firstAfter = (await page.evaluate(() => window.hazeloopPage.history()))
    .find((e) => e.wall > p2.wall);
  // The gaps are counted from the pause on: before it, the screenshots taken
  // while the show played can hold up a loaded machine's browser long
  // enough for a gap that has nothing to do with resuming.
  const resumedHz = (r2.retraces - r1.retraces) / rs;
  check(firstAfter && firstAfter.index > p2.shown.index && firstAfter.index - p2.shown.index <= 4 &&
        within(resumedHz, DISPLAY_HZ, 0.05) &&
        r2.audio.underruns === p2.audio.underruns && r2.audio.contextState === 'running',
    `resuming goes on from the held picture (frame ${p2.shown.index}, then ${firstAfter && firstAfter.index}) ` +
    `at the display's rate (${resumedHz.toFixed(2)} Hz), without a gap in the sound (underruns: ` +
    `${b.audio.underruns} while playing, ${p2.audio.underruns} at the pause, ${r2.audio.underruns} after ` +
    `resuming; ${r2.audio.contextState})`);
  checkInStep(await page.evaluate(() => window.hazeloopPage.history()), r1, r2, ref, 'resumed');

  // Again and again: each pause holds the clock where the sound stopped,
  // with the program's next sound still queued, so that resuming makes no gap.
  let queued = Infinity;
  for (let i = 0; i < 5; ++i) {
    await page.keyboard.press('Space');
    await waitState(page, 'paused');
    await waitStill(page, 300);
    const f = await figures(page);
    queued = Math.min(queued, f.audio.posted - f.audio.consumed);
    await page.keyboard.press('Space');
    await waitState(page, 'running');
    await page.waitForTimeout(300 + 100 * i);
  }
  const r3 = await figures(page);
  check(r3.audio.underruns === r2.audio.underruns && queued >= 0.03 * RATE,
    `five more pauses: each holds the program's next sound (at least ${(1000 * queued / RATE).toFixed(0)} ms ` +
    `queued), and resuming makes no gap (${r3.audio.underruns - r2.audio.underruns} underruns)`);

  // ---- The end -------------------------------------------------------------------------
  await page.keyboard.press('Escape');
  await waitState(page, 'ended');
  const end = await figures(page);
  check(end.exitCode === 0 && FAREWELL.test(end.console),
    `Escape ends the show (exit code ${end.exitCode}) with the farewell line: ${JSON.stringify(end.console.trim())}`);
  check(FAREWELL.test(await page.locator('#farewell').textContent()), 'the farewell line is in the page');
  const text = await comparePicture(page);
  check(text.width === 640 && text.height === 400 && text.mismatches === 0 && text.lit > 0,
    `the last picture is the text screen (${text.width}x${text.height}, ${text.mismatches} pixels differ)`);
  check((await page.locator('#play').textContent()).trim() === 'Watch again' &&
        await page.locator('#play').isVisible(),
    'the page offers to watch it again');
  check(end.audio.underruns === r3.audio.underruns && end.audio.consumed === end.audio.posted,
    `the sound plays out to its end without a gap (${end.audio.consumed} of ${end.audio.posted} frames)`);
  await page.waitForTimeout(1000);
  const ended = await screenshot(page, lab, shots, 'ended');
  const textScreen = await shownPicture(page);
  await checkScreenshotPicture(lab, ended, monitor, textScreen, 'at the end');
  // The farewell line is the screen's first row of text (16 of 400 rows),
  // DOS's prompt the third; the rows between and below are dark.
  const textRows = (from, to) => {
    const top = monitor.y + Math.ceil((from * monitor.h) / 25) + (from > 0 ? 1 : 0);
    const bottom = monitor.y + Math.floor((to * monitor.h) / 25) - (to < 25 ? 1 : 0);
    return { x: monitor.x, y: top, w: monitor.w, h: bottom - top };
  };
  const rowsLit = [];
  for (const [from, to] of [[0, 1], [1, 2], [2, 3], [3, 25]])
    rowsLit.push((await lab.lit(ended, textRows(from, to))).count);
  const [farewellLit, gapLit, promptLit, belowLit] = rowsLit;
  check(farewellLit > 1000 && gapLit === 0 && promptLit > 50 && promptLit < farewellLit &&
        belowLit === 0,
    `the screenshot at the end shows the farewell line at the top of the text screen and DOS's ` +
    `prompt two rows under it (lit pixels by rows: ${rowsLit.join(', ')})`);
  // The cursor after the prompt (row 47 of 400, column 36 of 640) blinks.
  const blinks = await page.evaluate(async () => {
    const seen = new Set();
    for (let i = 0; i < 200 && seen.size < 2; ++i) {
      const p = window.hazeloopPage.shownPicture();
      if (p && p.width === 640) seen.add(p.pixels[47 * 640 + 36] !== 0);
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    return seen.size;
  });
  check(blinks === 2, `the cursor blinks under the farewell line (${blinks} of its 2 states seen)`);
  await page.waitForTimeout(1000);
  check((await figures(page)).state === 'ended' && (await comparePicture(page)).width === 640,
    'the text screen stays on show');

  // A key press starts a fresh run.
  await page.keyboard.press('Space');
  await page.waitForFunction(() => {
    const f = window.hazeloopPage.figures();
    return f.state === 'running' && f.presented > 5;
  }, null, { timeout: 15000 });
  const again = await figures(page);
  check(again.shown.index < 200 && again.console === '' && again.exitCode === null,
    `a key press starts the show again from the start (frame ${again.shown.index})`);

  // Another sound card from the chooser: the show starts again with it.
  await page.selectOption('#sound', 'gus');
  await page.waitForFunction(() => {
    const f = window.hazeloopPage.figures();
    return f.sound === 'gus' && f.presented > 5;
  }, null, { timeout: 15000 });
  await page.waitForTimeout(1500); // to the steady state, as above
  const [g1, g2] = await steadyWindow(page, 2, realTime(0.06));
  const { sound: gusSound, shown: gusPictures } = rates(g1, g2);
  check(new URL(page.url()).searchParams.get('sound') === 'gus' && within(gusSound, RATE, 0.06) &&
        within(gusPictures, DISPLAY_HZ, 0.08),
    `the chooser restarts the show on the UltraSound, with sound (${gusSound.toFixed(0)} frames/s) ` +
    `and pictures (${gusPictures.toFixed(2)} Hz)`);

  // Volume and mute, the next visit.
  await page.locator('#volume').fill('30');
  await page.keyboard.press('m');
  await page.reload();
  await waitState(page, 'ready', 30000);
  const kept = await page.evaluate(() => ({
    slider: document.getElementById('volume').value,
    mute: document.getElementById('mute').getAttribute('aria-pressed'),
    volume: window.hazeloopPage.figures().volume,
  }));
  await page.click('#start');
  await page.waitForFunction(() => window.hazeloopPage.figures().presented > 0, null, { timeout: 15000 });
  const keptGain = (await figures(page)).volume.gain;
  check(kept.slider === '30' && kept.mute === 'true' && kept.volume.setting === 30 &&
        kept.volume.muted && keptGain === 0,
    `volume and mute are remembered on the next visit (slider ${kept.slider}, muted ${kept.mute}, gain ${keptGain})`);
  await context.close();
  return problems;
}

async function scriptProcessorScenario(browser, base) {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  const problems = watch(page, 'script');
  // From a step of the timeline whose pictures have colour, so that the
  // order of the colour channels shows.
  await page.goto(base + '/index.html?sound=speaker&output=script&step=10');
  await waitState(page, 'ready', 30000);
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.hazeloopPage.figures().presented > 0, null, { timeout: 15000 });
  await page.waitForTimeout(1500);
  const [a, b] = await steadyWindow(page, 2.5, realTime(0.06));
  const { sound: consumedHz, shown: shownHz } = rates(a, b);
  check(b.audio.kind === 'ScriptProcessor' && b.audio.contextState === 'running' &&
        within(consumedHz, RATE, 0.06) && within(shownHz, DISPLAY_HZ, 0.06),
    `a key press starts the show; the ScriptProcessor output plays it (${consumedHz.toFixed(0)} frames/s, ` +
    `pictures at ${shownHz.toFixed(2)} Hz, PC speaker)`);
  const pic = await comparePicture(page);
  check(pic.mismatches === 0 && pic.coloured > 0,
    `a picture in colour is drawn in its palette's colours (${pic.coloured} coloured pixels, ` +
    `${pic.mismatches} differ)` + (pic.first ? ' ' + JSON.stringify(pic.first) : ''));
  // The ScriptProcessor's pause: the same clock that stops.
  await page.keyboard.press('Space');
  await waitState(page, 'paused');
  await waitStill(page, 500);
  const p1 = await figures(page);
  await page.waitForTimeout(1000);
  const p2 = await figures(page);
  check(p2.lastRetrace.time === p1.lastRetrace.time && p2.audio.consumed === p1.audio.consumed,
    `the pause stops the virtual clock and the ScriptProcessor output too (${p1.audio.consumed} frames)`);
  await page.close();
  return problems;
}

// A browser without Web Audio: the show keeps time by the wall clock.
async function silentScenario(browser, base) {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  const problems = watch(page, 'silent');
  await page.addInitScript(() => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
  });
  await page.goto(base + '/index.html?sound=sb16');
  await waitState(page, 'ready', 30000);
  await page.locator('#play').click();
  await page.waitForFunction(() => window.hazeloopPage.figures().presented > 0, null, { timeout: 15000 });
  await page.waitForTimeout(1500);
  const [a, b] = await steadyWindow(page, 2, (a, b) => within(rates(a, b).shown, DISPLAY_HZ, 0.06));
  const shownHz = rates(a, b).shown;
  check(b.audio.kind.startsWith('none') && within(shownHz, DISPLAY_HZ, 0.06) &&
        /without sound/.test(await page.locator('#status').textContent()),
    `the play button starts the show; without Web Audio it plays silent on the wall clock ` +
    `(pictures at ${shownHz.toFixed(2)} Hz)`);
  // The wall clock's pause.
  await page.locator('#play').click();
  await waitState(page, 'paused');
  await waitStill(page, 500);
  const p1 = await figures(page);
  await page.waitForTimeout(1000);
  const p2 = await figures(page);
  check(p2.lastRetrace.time === p1.lastRetrace.time && p2.clock === p1.clock,
    'the pause stops the wall clock that keeps the time');
  await page.close();
  return problems;
}

// A phone: touch starts and pauses, the controls are large enough for a
// finger, the picture fits upright and sideways.
async function phoneScenario(browser, base, lab, shots) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true,
    hasTouch: true, deviceScaleFactor: 2 });
  const page = await context.newPage();
  const problems = watch(page, 'phone');
  await page.goto(base + '/index.html?sound=sb16');
  await waitState(page, 'ready', 30000);
  const layout = () => page.evaluate(() => {
    const r = (el) => { const b = el.getBoundingClientRect(); return { x: b.x, y: b.y, w: b.width, h: b.height }; };
    const controls = Array.from(document.querySelectorAll('#controls button, #controls select, #controls input'))
      .filter((el) => !el.hidden).map((el) => Object.assign({ id: el.id }, r(el)));
    return { monitor: r(document.getElementById('monitor')), controls,
      view: { w: window.innerWidth, h: window.innerHeight } };
  });
  const fits = (l) => {
    const m = l.monitor;
    const inView = (b) => b.x >= 0 && b.y >= 0 && b.x + b.w <= l.view.w + 0.5 && b.y + b.h <= l.view.h + 0.5;
    const small = l.controls.filter((c) => c.h < 44 || c.w < 44).map((c) => c.id);
    const outside = l.controls.filter((c) => !inView(c)).map((c) => c.id);
    return { ok: Math.abs(m.w / m.h - 4 / 3) < 0.01 && inView(m) && small.length === 0 && outside.length === 0,
      text: `picture ${Math.round(m.w)}x${Math.round(m.h)} in ${l.view.w}x${l.view.h}` +
        (small.length ? `, too small: ${small}` : '') + (outside.length ? `, outside: ${outside}` : '') };
  };
  const upright = fits(await layout());
  check(upright.ok && /tap to start/i.test(await page.locator('#start').innerText()),
    `a phone held upright: the picture fits at 4:3, the controls are at least 44 px and on the ` +
    `screen, the page asks to tap (${upright.text})`);
  await page.locator('#start').tap();
  // Past the dark opening, so that the picture has something to see.
  await page.waitForFunction(() => {
    const p = window.hazeloopPage.shownPicture();
    return p && p.pixels.some((v) => v !== p.pixels[0]);
  }, null, { timeout: 15000 });
  check((await figures(page)).state === 'running', 'a tap starts the show');
  await page.locator('#screen').tap();
  await waitState(page, 'paused');
  await waitStill(page, 300);
  const portrait = await screenshot(page, lab, shots, 'phone-upright');
  const m = await box(page, '#monitor');
  const scale = 2; // the screenshot's pixels per CSS pixel
  const rect = inside({ x: m.x * scale, y: m.y * scale, width: m.width * scale, height: m.height * scale });
  await checkScreenshotPicture(lab, portrait, rect, await shownPicture(page),
    'a tap on the picture pauses the show');
  await page.setViewportSize({ width: 844, height: 390 });
  await page.waitForFunction(() => window.innerWidth === 844);
  const sideways = fits(await layout());
  await screenshot(page, lab, shots, 'phone-sideways');
  check(sideways.ok, `a phone held sideways: the picture and the controls fit (${sideways.text})`);
  await context.close();
  return problems;
}

async function main() {
  const opt = parseArgs();
  for (const k of ['page', 'node-modules', 'chromium', 'framehash', 'shots'])
    if (opt[k] === undefined) throw new Error('missing --' + k);
  if (!opt.chromium || !fs.existsSync(opt.chromium)) skip("Debian's chromium is not installed");
  if (!fs.existsSync(path.join(opt['node-modules'], 'playwright-core')))
    skip('playwright-core is not installed (scripts/setup-web.sh)');
  if (!fs.existsSync(path.join(opt.page, 'hazeloop.wasm')))
    skip(`the page is not built in ${opt.page} (cmake --preset web && cmake --build --preset web)`);
  const { chromium } = createRequire(path.join(path.resolve(opt['node-modules']), 'x.js'))('playwright-core');
  fs.mkdirSync(opt.shots, { recursive: true });

  const ref = referencePositions(opt.framehash, 'sb16', 1500);
  const dir = path.resolve(opt.page);
  const server = await serve(dir);
  server.dir = dir;
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: opt.chromium,
    headless: true,
    chromiumSandbox: !(process.getuid && process.getuid() === 0), // --no-sandbox only as root
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const report = {};
  let problems = [];
  try {
    const lab = await openLab(browser);
    lab.dir = dir;
    problems = problems.concat(await showScenario(browser, base, ref, lab, opt.shots, report));
    problems = problems.concat(await loadingScenario(browser, base, server, lab, opt.shots));
    problems = problems.concat(await refusedScenario(browser, base, lab, opt.shots, opt.framehash));
    problems = problems.concat(await scriptProcessorScenario(browser, base));
    problems = problems.concat(await silentScenario(browser, base));
    problems = problems.concat(await phoneScenario(browser, base, lab, opt.shots));
  } finally {
    await browser.close();
    server.close();
  }
  check(problems.length === 0, 'no console error' + (problems.length ? ': ' + problems.join('; ') : ''));

  const files = fs.readdirSync(dir).filter((f) => !fs.statSync(path.join(dir, f)).isDirectory()).sort();
  let raw = 0, gz = 0;
  const sizes = files.map((f) => {
    const data = fs.readFileSync(path.join(dir, f));
    const z = zlib.gzipSync(data, { level: 9 }).length;
    raw += data.length;
    gz += z;
    return `${f} ${data.length} B (gzip ${z} B)`;
  });
  console.log(`figures: ready ${report.readyMs?.toFixed(0)} ms after navigation; first frame ` +
    `${report.firstFrameMs?.toFixed(0)} ms after navigation (${report.gestureToFrameMs?.toFixed(0)} ms ` +
    `after the gesture); ${report.presentHz?.toFixed(1)} pictures/s drawn, retraces at ` +
    `${report.retraceHz?.toFixed(2)} Hz; ${sizes.join(', ')}; ${raw} B in all (gzip ${gz} B)`);
  console.log(`screenshots in ${path.resolve(opt.shots)}`);
  if (failures.length) {
    console.log(`${failures.length} check(s) failed`);
    process.exit(1);
  }
}

main().catch((e) => {
  console.log('FAIL  ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
