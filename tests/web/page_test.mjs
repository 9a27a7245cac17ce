// The page in a real browser: Debian's chromium, headless, driven by
// playwright-core, with the page served from 127.0.0.1 by a small static
// server of this script.
//
// The show (AudioWorklet output, Sound Blaster 16): the gesture starts it;
// the canvas holds exactly the picture the program last drew, in the
// colours of its palette, at the 4:3 shape with pixelated scaling; the
// display's frames advance at 70.086 Hz of real time; the AudioContext runs
// at 48 kHz and plays the program's sound without a gap; every picture is
// shown when its moment is at the speaker, with the song position that the
// native build has at that frame; Escape ends the show with the farewell
// line on the text screen; a key press starts a fresh run; the sound
// chooser restarts the show on other hardware. Then the ScriptProcessor
// output, started by a key press, on a coloured part of the show (so that
// the order of the colour channels shows), and a browser without Web Audio, where
// the wall clock keeps the time. No console error on the way.
//
// Usage: node page_test.mjs --page DIR --node-modules DIR --chromium PATH
//        --framehash PATH   (prints "SKIPPED: ..." when a tool is missing)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import zlib from 'node:zlib';

const DISPLAY_HZ = 125875 / 1796; // the VGA's retrace rate
const RATE = 48000;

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

function serve(dir) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript',
    '.wasm': 'application/wasm' };
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const file = path.join(dir, path.normalize(name === '/' ? '/index.html' : name));
    if (!file.startsWith(dir)) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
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

async function showScenario(browser, base, ref, report) {
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  const problems = watch(page, 'show');
  await page.goto(base + '/index.html?sound=sb16');
  await page.waitForFunction(() => window.hazeloopPage && window.hazeloopPage.state === 'ready',
    null, { timeout: 30000 });
  const prompt = await page.locator('#start');
  check(await prompt.isVisible() && (await prompt.textContent()).trim() === 'click or press a key to start',
    'before the gesture the page asks to click or press a key');
  check((await figures(page)).presented === undefined, 'nothing runs before the gesture');

  await page.click('#start');
  await page.waitForFunction(() => window.hazeloopPage.figures().presented > 0, null, { timeout: 15000 });
  // From the steady state: a slow machine may still be optimising the
  // program's code in the first second.
  await page.waitForTimeout(1500);
  const a = await figures(page);
  await page.waitForTimeout(4000);
  const b = await figures(page);
  const s = (b.wall - a.wall) / 1000;

  const retraceHz = (b.retraces - a.retraces) / s;
  const shownHz = (b.shown.index - a.shown.index) / s;
  const presentHz = (b.presented - a.presented) / s;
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

  // Each picture shown in the window: when its time is at the speaker, and
  // with the native build's song position of that frame.
  const shown = (await page.evaluate(() => window.hazeloopPage.history()))
    .filter((e) => e.wall >= a.wall && e.wall <= b.wall);
  const late = shown.map((e) => e.clock - e.time).sort((x, y) => x - y);
  const p95 = late[Math.floor(late.length * 0.95)];
  check(shown.length > 0 && late[0] >= -0.001 && p95 <= 0.035,
    `pictures appear with their sound (clock minus picture time: min ${(1000 * late[0]).toFixed(1)} ms, ` +
    `95% ${(1000 * p95).toFixed(1)} ms)`);
  const wrong = shown.filter((e) => ref.has(e.index) &&
    (ref.get(e.index)[0] !== e.order || ref.get(e.index)[1] !== e.row));
  const compared = shown.filter((e) => ref.has(e.index)).length;
  check(compared > 100 && wrong.length === 0,
    `song positions match the native build at ${compared} shown frames` +
    (wrong.length ? ` (first wrong: frame ${wrong[0].index} ${wrong[0].order}/${wrong[0].row})` : ''));
  const rows = (e) => e.order * 64 + e.row;
  check(rows(b.shown) > rows(a.shown), `the song moves on (${a.shown.order}/${a.shown.row} to ${b.shown.order}/${b.shown.row})`);

  const pic = await comparePicture(page);
  check(pic.width === 320 && pic.height === 200 && pic.mismatches === 0 && pic.lit > 0 && pic.colours > 1,
    `the canvas shows the program's picture in its palette (${pic.width}x${pic.height}, ` +
    `${pic.mismatches} pixels differ, ${pic.colours} colours)` + (pic.first ? ' ' + JSON.stringify(pic.first) : ''));
  const box = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const r = c.getBoundingClientRect();
    return { ratio: r.width / r.height, rendering: getComputedStyle(c).imageRendering };
  });
  check(Math.abs(box.ratio - 4 / 3) < 0.01 && box.rendering === 'pixelated',
    `the picture fills a 4:3 box with pixelated scaling (${box.ratio.toFixed(3)}, ${box.rendering})`);

  report.firstFrameMs = a.times.firstFrame;
  report.readyMs = a.times.loaded;
  report.gestureToFrameMs = a.times.firstFrame - a.times.gesture;
  report.presentHz = presentHz;
  report.retraceHz = retraceHz;

  // Escape: the show ends its own way, with the farewell line.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.hazeloopPage.state === 'ended', null, { timeout: 15000 });
  const end = await figures(page);
  const farewell = /> hazeloop by .+ you are visitor number \d+ </;
  check(end.exitCode === 0 && farewell.test(end.console),
    `Escape ends the show (exit code ${end.exitCode}) with the farewell line: ${JSON.stringify(end.console.trim())}`);
  check(farewell.test(await page.locator('#console').textContent()), 'the farewell line is in the page');
  const text = await comparePicture(page);
  check(text.width === 640 && text.height === 400 && text.mismatches === 0 && text.lit > 0,
    `the last picture is the text screen (${text.width}x${text.height}, ${text.mismatches} pixels differ)`);
  check(/again/.test(await page.locator('#status').textContent()), 'the page offers to start again');
  check(end.audio.underruns === a.audio.underruns && end.audio.consumed === end.audio.posted,
    `the sound plays out to its end without a gap (${end.audio.consumed} of ${end.audio.posted} frames)`);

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
  const g1 = await figures(page);
  await page.waitForTimeout(1500);
  const g2 = await figures(page);
  const gs = (g2.wall - g1.wall) / 1000;
  check(new URL(page.url()).searchParams.get('sound') === 'gus' &&
        within((g2.audio.consumed - g1.audio.consumed) / gs, RATE, 0.06) &&
        within((g2.shown.index - g1.shown.index) / gs, DISPLAY_HZ, 0.08),
    'the chooser restarts the show on the UltraSound, with sound and pictures');
  await page.close();
  return problems;
}

async function scriptProcessorScenario(browser, base) {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  const problems = watch(page, 'script');
  // From a step of the timeline whose pictures have colour, so that the
  // order of the colour channels shows.
  await page.goto(base + '/index.html?sound=speaker&output=script&step=10');
  await page.waitForFunction(() => window.hazeloopPage && window.hazeloopPage.state === 'ready',
    null, { timeout: 30000 });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.hazeloopPage.figures().presented > 0, null, { timeout: 15000 });
  await page.waitForTimeout(1500);
  const a = await figures(page);
  await page.waitForTimeout(2500);
  const b = await figures(page);
  const s = (b.wall - a.wall) / 1000;
  const consumedHz = (b.audio.consumed - a.audio.consumed) / s;
  const shownHz = (b.shown.index - a.shown.index) / s;
  check(b.audio.kind === 'ScriptProcessor' && b.audio.contextState === 'running' &&
        within(consumedHz, RATE, 0.06) && within(shownHz, DISPLAY_HZ, 0.06),
    `a key press starts the show; the ScriptProcessor output plays it (${consumedHz.toFixed(0)} frames/s, ` +
    `pictures at ${shownHz.toFixed(2)} Hz, PC speaker)`);
  const pic = await comparePicture(page);
  check(pic.mismatches === 0 && pic.coloured > 0,
    `a picture in colour is drawn in its palette's colours (${pic.coloured} coloured pixels, ` +
    `${pic.mismatches} differ)` + (pic.first ? ' ' + JSON.stringify(pic.first) : ''));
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
  await page.waitForFunction(() => window.hazeloopPage && window.hazeloopPage.state === 'ready',
    null, { timeout: 30000 });
  await page.click('#start');
  await page.waitForFunction(() => window.hazeloopPage.figures().presented > 0, null, { timeout: 15000 });
  await page.waitForTimeout(1500);
  const a = await figures(page);
  await page.waitForTimeout(2000);
  const b = await figures(page);
  const shownHz = (b.shown.index - a.shown.index) / ((b.wall - a.wall) / 1000);
  check(b.audio.kind.startsWith('none') && within(shownHz, DISPLAY_HZ, 0.06) &&
        /without sound/.test(await page.locator('#status').textContent()),
    `without Web Audio the show plays silent on the wall clock (pictures at ${shownHz.toFixed(2)} Hz)`);
  await page.close();
  return problems;
}

async function main() {
  const opt = parseArgs();
  for (const k of ['page', 'node-modules', 'chromium', 'framehash'])
    if (opt[k] === undefined) throw new Error('missing --' + k);
  if (!opt.chromium || !fs.existsSync(opt.chromium)) skip("Debian's chromium is not installed");
  if (!fs.existsSync(path.join(opt['node-modules'], 'playwright-core')))
    skip('playwright-core is not installed (scripts/setup-web.sh)');
  if (!fs.existsSync(path.join(opt.page, 'hazeloop.wasm')))
    skip(`the page is not built in ${opt.page} (cmake --preset web && cmake --build --preset web)`);
  const { chromium } = createRequire(path.join(path.resolve(opt['node-modules']), 'x.js'))('playwright-core');

  const ref = referencePositions(opt.framehash, 'sb16', 1500);
  const dir = path.resolve(opt.page);
  const server = await serve(dir);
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
    problems = problems.concat(await showScenario(browser, base, ref, report));
    problems = problems.concat(await scriptProcessorScenario(browser, base));
    problems = problems.concat(await silentScenario(browser, base));
  } finally {
    await browser.close();
    server.close();
  }
  check(problems.length === 0, 'no console error' + (problems.length ? ': ' + problems.join('; ') : ''));

  const sizes = ['hazeloop.wasm', 'hazeloop.js', 'index.html', 'page.js', 'audio-output.js'].map((f) => {
    const data = fs.readFileSync(path.join(dir, f));
    return `${f} ${data.length} B (gzip ${zlib.gzipSync(data, { level: 9 }).length} B)`;
  });
  console.log(`figures: ready ${report.readyMs?.toFixed(0)} ms after navigation; first frame ` +
    `${report.firstFrameMs?.toFixed(0)} ms after navigation (${report.gestureToFrameMs?.toFixed(0)} ms ` +
    `after the gesture); ${report.presentHz?.toFixed(1)} pictures/s drawn, retraces at ` +
    `${report.retraceHz?.toFixed(2)} Hz; ${sizes.join(', ')}`);
  if (failures.length) {
    console.log(`${failures.length} check(s) failed`);
    process.exit(1);
  }
}

main().catch((e) => {
  console.log('FAIL  ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
