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
// sound chooser goes on from the same moment on other hardware; volume and mute are
// remembered on the next visit. Then the ScriptProcessor output, started
// by a key press, on a coloured part of the show (so that the order of the
// colour channels shows); a browser without Web Audio, where the wall clock
// keeps the time; the page's Content-Security-Policy, under which it runs
// and which refuses a script it did not expect; the address's options read
// by the native rule (one given twice is refused); and a phone, upright and
// sideways. No console error on the way.
//
// Screenshots (before the start, during the show, paused, full screen, at
// the end, loading, on a phone) are written to --shots DIR and each is
// checked by its pixels.
//
// Usage: node page_test.mjs --page DIR --node-modules DIR --chromium PATH
//        --framehash PATH --shots DIR   (prints "SKIPPED: ..." when a tool is missing)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { check, figures, openBrowser, parseArgs, runTest, waitState, watch } from './page_support.mjs';
import { inside, openLab } from './screenshot_checks.mjs';

const DISPLAY_HZ = 125875 / 1796; // the VGA's retrace rate
const RATE = 48000;
const FAREWELL = /> hazeloop by .+ you are visitor number \d+ </;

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
// (a grid of mean colours). Paused, the top quarter, where the pause sign
// stands over the picture, is left out.
async function checkScreenshotPicture(lab, shot, rect, picture, what, paused = false) {
  await lab.picture('held', picture);
  const skip = paused ? Math.ceil(rect.h / 4) : 0;
  const foreign = await lab.foreign(shot, { x: rect.x, y: rect.y + skip, w: rect.w, h: rect.h - skip },
    picture);
  const grid = await lab.compareGrids(shot, rect, 'held', null, 16, 12, paused ? 3 : 0, 12);
  check(foreign.count === 0 && grid.mean < 3 && grid.max < 20,
    `${what}: the screenshot shows the program's picture, sharply scaled (${foreign.count} pixels ` +
    `of other colours than its ${foreign.colours}, grid difference mean ${grid.mean.toFixed(2)} ` +
    `max ${grid.max.toFixed(1)})` + (foreign.first ? ' ' + JSON.stringify(foreign.first) : ''));
}

// The pause sign over the picture: inside it, its white edge and words lit
// in the screenshot (`scale` screenshot pixels to a CSS pixel).
async function checkPauseSign(page, lab, shot, picture, scale, what) {
  const b = await box(page, '#paused-sign');
  const sign = b && inside({ x: b.x * scale, y: b.y * scale, width: b.width * scale, height: b.height * scale });
  const white = sign ? await lab.near(shot, sign, [255, 255, 255], 16) : 0;
  const within = sign && sign.x >= picture.x && sign.y >= picture.y &&
    sign.x + sign.w <= picture.x + picture.w && sign.y + sign.h <= picture.y + picture.h / 4;
  check(!!within && white > 0.08 * sign.w * sign.h,
    `${what}: the screenshot shows the pause sign over the picture's top (${white} white pixels ` +
    `in its ${sign ? sign.w + 'x' + sign.h : 'missing'} box)`);
}

// Lines of the page that must be on the screen, each with lit text in the
// screenshot.
async function checkLinesOnScreen(page, lab, shot, selectors, what) {
  const view = page.viewportSize();
  const wrong = [];
  for (const sel of selectors) {
    const b = await box(page, sel);
    if (!b || b.y < 0 || b.y + b.height > view.height) {
      wrong.push(`${sel} ${b ? `from ${b.y.toFixed(0)} to ${(b.y + b.height).toFixed(0)}` : 'not shown'}`);
      continue;
    }
    const lit = await lab.lit(shot, inside(b), 120);
    if (lit.count < 50) wrong.push(`${sel} has ${lit.count} lit pixels`);
  }
  check(wrong.length === 0, `${what}: the screenshot at ${view.width}x${view.height} shows ` +
    `${selectors.join(', ')} on the screen` + (wrong.length ? ` (${wrong.join('; ')})` : ''));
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
        /^\?sound=nonesuch in the address: not a sound set-up \(sb16, /.test(status) &&
        await page.locator('#defaults').isVisible() &&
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
  check(again.state === 'running' && again.sound === 'sb16' && !(await page.locator('#defaults').isVisible()),
    `watching again plays the show on the chooser's hardware (${again.sound})`);
  await page.close();

  // The page's own parameters only: others are left alone, a bad value of
  // its own is one line that names it, with a start on the defaults.
  const own = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  problems.push(...watch(own, 'refused, own parameters'));
  await own.goto(base + '/index.html?fbclid=IwAR0abc&cpu=286&utm_source=mastodon');
  await waitState(own, 'ready', 30000);
  await own.click('#start');
  await waitState(own, 'ended');
  const cpuLine = await own.locator('#status').textContent();
  check(/^\?cpu=286 in the address: not a CPU model \(386sx-16, .*\)\.$/.test(cpuLine) &&
        !/fbclid|utm_source/.test(cpuLine),
    `a set-up value the program refuses is named as the address gives it: "${cpuLine}"`);
  await own.locator('#defaults').click();
  await own.waitForFunction(() => window.hazeloopPage.figures().presented > 5, null, { timeout: 15000 });
  const kept = new URL(own.url()).searchParams;
  check((await figures(own)).state === 'running' && !kept.has('cpu') && kept.get('fbclid') === 'IwAR0abc' &&
        kept.get('utm_source') === 'mastodon',
    `"Start with the defaults" plays the show, the refused parameter gone from the address and ` +
    `the others kept (${own.url().replace(/^.*\?/, '?')})`);
  await own.goto(base + '/index.html?t=soon&utm_campaign=x');
  await waitState(own, 'ready', 30000);
  const tLine = await own.locator('#status').textContent();
  check(/^\?t=soon in the address: not a moment of the show \(a time from 0:00 to 1:40\.\d, as 1:02\.5 or 62\.5\)\.$/
    .test(tLine) && await own.locator('#defaults').isVisible(),
    `a ?t= that is not a moment is named before the start, with what it takes: "${tLine}"`);
  await own.goto(base + '/index.html?output=worklet');
  await waitState(own, 'ready', 30000);
  const outputLine = await own.locator('#status').textContent();
  check(/^\?output=worklet in the address: .*it takes script/.test(outputLine),
    `so is an ?output= that the page does not have: "${outputLine}"`);
  await own.close();
  return problems;
}

// The contrast of two sRGB colours, as WCAG reckons it.
function contrast(a, b) {
  const lum = (c) => {
    const [r, g, bl] = c.map((v) => {
      const x = v / 255;
      return x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

async function showScenario(browser, base, ref, lab, shots, report) {
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  const page = await context.newPage();
  const problems = watch(page, 'show');
  await page.goto(base + '/index.html?sound=sb16');
  await waitState(page, 'ready', 30000);
  await page.evaluate(() => document.getElementById('poster').decode());
  // (The picture takes the height the rest leaves once it is laid out.)
  await page.waitForTimeout(300);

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
  const meta = await page.evaluate(() => Object.fromEntries(Array.from(
    document.querySelectorAll('meta[property^="og:"], meta[name="description"], meta[name="twitter:card"]'),
    (m) => [m.getAttribute('property') || m.getAttribute('name'), m.content])));
  const ogImage = await page.request.get(new URL(meta['og:image'], page.url()).href);
  check(meta.description && meta['og:description'] === meta.description && /hazeloop/.test(meta['og:title']) &&
        /poster\.png$/.test(meta['og:image']) && ogImage.ok() && meta['og:image:width'] === '1600' &&
        meta['twitter:card'] === 'summary_large_image',
    `a shared link has a preview: description and Open Graph tags with the poster (${meta['og:image']})`);
  // Control edges against the page's black and the controls' own panel.
  const edges = await page.evaluate(() => Array.from(
    document.querySelectorAll('#controls button, #controls select, #timeline button'), (el) => {
      const c = (v) => v.match(/\d+/g).slice(0, 3).map(Number);
      const st = getComputedStyle(el);
      return { id: el.id, border: c(st.borderTopColor), panel: c(st.backgroundColor) };
    }));
  const weak = edges.filter((e) => Math.min(contrast(e.border, [0, 0, 0]), contrast(e.border, e.panel)) < 3);
  check(edges.length >= 5 && weak.length === 0,
    `the controls' edges stand out at 3:1 or more against the page and their panel (${edges.length} ` +
    `controls, the least ${Math.min(...edges.map((e) => contrast(e.border, e.panel))).toFixed(2)}:1)` +
    (weak.length ? `; weaker: ${weak.map((e) => e.id)}` : ''));
  const warning = await page.locator('#warning').textContent();
  check(await page.locator('#warning').isVisible() &&
        ['3.1 s', '25.6 s', '33.3 s', 'violet at 46.3 s', 'nine', '35 times a second', 'alien']
          .every((fact) => warning.replace(/\s+/g, ' ').includes(fact)),
    `before the start the page warns of the flashes and the flicker: "${warning.replace(/\s+/g, ' ').trim()}"`);

  // (The picture grows once the warning gives way: measured again then.)
  let monitor = inside(await box(page, '#monitor'));
  const before = await screenshot(page, lab, shots, 'before-start');
  const poster = await lab.load('poster', fs.readFileSync(path.join(lab.dir, 'poster.png')));
  // The top of the picture is the poster's; the start button is drawn over
  // its middle and darkens its foot.
  const top = await lab.compareGrids(before, monitor, 'poster', null, 16, 12, 0, 4);
  const disc = await lab.near(before, { x: monitor.x + Math.round(monitor.w / 2) - 60,
    y: monitor.y + Math.round(monitor.h / 2) - 60, w: 120, h: 120 }, [226, 222, 72], 30);
  check(poster.width === 1600 && poster.height === 1200 && top.mean < 4 && top.max < 16 && disc > 500,
    `the screenshot before the start shows the poster, ${poster.width}x${poster.height} (grid ` +
    `difference mean ${top.mean.toFixed(2)}, max ${top.max.toFixed(1)}), and the start button over ` +
    `it (${disc} pixels of its ring)`);
  await checkLinesOnScreen(page, lab, before, ['#warning', '#timeline', '#controls'], 'before the start');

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

  monitor = inside(await box(page, '#monitor'));
  check(!(await page.locator('#warning').isVisible()) && monitor.w > 640,
    `once the show has started the warning gives way and the picture takes its room (${monitor.w} px wide)`);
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
  await checkScreenshotPicture(lab, paused1, monitor, held, 'paused', true);
  await checkPauseSign(page, lab, paused1, monitor, 1, 'paused');
  await checkLinesOnScreen(page, lab, paused1, ['#status', '#keys'], 'paused');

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
  await checkScreenshotPicture(lab, full, fpic, held, 'full screen', true);
  await checkPauseSign(page, lab, full, fpic, 1, 'full screen');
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
  // (The farewell line under the picture takes room of its own.)
  await waitState(page, 'ended');
  await page.waitForTimeout(300);
  monitor = inside(await box(page, '#monitor'));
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
  await checkLinesOnScreen(page, lab, ended, ['#status', '#farewell'], 'at the end');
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

  // Another sound card from the chooser: the show goes on with it from the
  // same moment.
  await page.waitForTimeout(1000);
  const onSb16 = await figures(page);
  await page.selectOption('#sound', 'gus');
  await page.waitForFunction(() => {
    const f = window.hazeloopPage.figures();
    return f.sound === 'gus' && f.live && f.presented > 5;
  }, null, { timeout: 15000 });
  const onGus = await figures(page);
  check(onGus.live.time >= onSb16.shown.time && onGus.live.time < onSb16.shown.time + 1,
    `the chooser goes on from the same moment (${onSb16.shown.time.toFixed(2)} s on the sb16, ` +
    `${onGus.live.time.toFixed(2)} s on the gus)`);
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

// Each retrace's FrameDigest in an uninterrupted native run.
function referenceDigests(framehash, options) {
  const out = execFileSync(framehash, [...options, '--frames', '9000'], { encoding: 'utf8',
    maxBuffer: 1 << 28 });
  const digests = [];
  for (const line of out.split('\n')) {
    const f = line.split(' ');
    if (f.length === 5 && /^\d+$/.test(f[0])) digests[Number(f[0])] = f[2];
  }
  return digests;
}

// Waits for the page to go live somewhere other than `from` (a retrace
// index, or null) with that retrace's picture up; returns the figures and
// the shown picture's digest.
async function nextLive(page, from) {
  await page.waitForFunction((from) => {
    const f = window.hazeloopPage.figures();
    return f.live && f.live.retrace !== from && f.shown && f.shown.index >= f.live.retrace &&
      window.hazeloopPage.shownDigest();
  }, from, { timeout: 15000, polling: 20 });
  return page.evaluate(() => Object.assign(window.hazeloopPage.figures(),
    { digest: window.hazeloopPage.shownDigest() }));
}

// Moving through the show: a link with tracking parameters and ?t=, the
// keys (5 s, a step, the start, a frame while paused), the timeline (a
// hover, a click, a drag), and the link that the copy control makes, which
// brings back the moment and the set-up in a fresh page.
async function moveScenario(browser, base, framehash) {
  const SECONDS = 1796 / 125875; // a retrace
  const digests = referenceDigests(framehash, ['--sound', 'gus']);
  const context = await browser.newContext({ viewport: { width: 1366, height: 768 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const page = await context.newPage();
  const problems = watch(page, 'move');
  await page.goto(base + '/index.html?fbclid=IwAR0abc&utm_source=mastodon&t=45&sound=gus');
  await waitState(page, 'ready', 30000);
  await page.click('#start');
  let f = await nextLive(page, null);
  check(f.state === 'running' && f.live.time >= 45 && f.live.time < 45 + SECONDS &&
        f.digest === digests[f.shown.index] && f.sound === 'gus',
    `a link with ?fbclid=, ?utm_source= and ?t=45 starts the show at 45 s (retrace ${f.live.retrace} ` +
    `at ${f.live.time.toFixed(3)} s, its picture as an uninterrupted run has it, on the ${f.sound})`);

  const steps = await page.evaluate(() => window.hazeloopPage.steps);
  const key = async (k, what, want) => {
    const before = await figures(page);
    await page.keyboard.press(k);
    const after = await nextLive(page, before.live.retrace);
    const ok = want(before, after) && after.digest === digests[after.shown.index];
    check(ok, `${what} (${before.shown.time.toFixed(2)} s to retrace ${after.live.retrace} at ` +
      `${after.live.time.toFixed(2)} s, ${after.state})`);
    return after;
  };
  await page.waitForTimeout(500);
  // (Playing, the moment moves on a little between the reading and the key.)
  await key('ArrowRight', 'Right goes 5 s on', (a, b) =>
    b.live.time - a.shown.time >= 5 && b.live.time - a.shown.time < 6 && b.state === 'running');
  await key('ArrowLeft', 'Left goes 5 s back', (a, b) =>
    a.shown.time - b.live.time > 4 && a.shown.time - b.live.time <= 5 + SECONDS && b.state === 'running');
  await key('Shift+ArrowRight', "Shift+Right goes to the next step's start", (a, b) =>
    b.live.retrace === steps.find((s) => s[3] > a.shown.time)[2]);
  const stepStart = await key('ArrowRight', 'Right goes 5 s on again', (a, b) =>
    b.live.time - a.shown.time >= 5 && b.live.time - a.shown.time < 6);
  // The steps back and the frames, paused: the moment stands.
  await page.keyboard.press('Space');
  await waitState(page, 'paused');
  await waitStill(page, 300);
  const inStep = steps.filter((s) => s[3] <= stepStart.live.time).pop();
  await key('Shift+ArrowLeft', "Shift+Left goes back to the step's start", (a, b) =>
    b.live.retrace === inStep[2]);
  await key('Shift+ArrowLeft', "Shift+Left at a step's start goes to the step before", (a, b) =>
    b.live.retrace === steps[steps.indexOf(inStep) - 1][2]);
  await key('Home', 'Home goes to the start', (a, b) => b.live.retrace === 0 && b.state === 'paused');
  await key('Shift+ArrowRight', 'Shift+Right from the start goes to step 2', (a, b) =>
    b.live.retrace === steps[1][2]);

  // A frame on and back.
  await key('Period', 'full stop goes one frame on, paused', (a, b) =>
    b.live.retrace === a.shown.index + 1 && b.shown.index === b.live.retrace && b.state === 'paused');
  await key('Comma', 'comma goes one frame back, paused', (a, b) =>
    b.live.retrace === a.shown.index - 1 && b.shown.index === b.live.retrace && b.state === 'paused');

  // The timeline: what is under the pointer, a click, a drag.
  const track = await box(page, '#track');
  const end = await page.evaluate(() => Number(document.getElementById('timeline').dataset.end));
  const at = (x) => ({ x: track.x + x * track.width, y: track.y + track.height / 2 });
  const slack = end / track.width + SECONDS; // a CSS pixel of the track and a retrace
  await page.mouse.move(at(0.7).x, at(0.7).y);
  const tip = await page.locator('#track .tip').textContent();
  const tipStep = steps.filter((s) => s[3] <= 0.7 * end).pop();
  check(await page.locator('#track .tip').isVisible() && tip.includes(`step ${tipStep[0]}, ${tipStep[1]}`) &&
        /^1:\d\d(\.\d)? /.test(tip),
    `the timeline shows the time and the step under the pointer ("${tip}")`);
  let before = await figures(page);
  await page.mouse.click(at(0.25).x, at(0.25).y);
  f = await nextLive(page, before.live.retrace);
  check(Math.abs(f.live.time - 0.25 * end) <= slack && f.state === 'paused' &&
        f.digest === digests[f.shown.index],
    `a click on the timeline seeks there, paused (a quarter of the way: ${f.live.time.toFixed(2)} s of ${end} s)`);
  before = f;
  await page.mouse.move(at(0.2).x, at(0.2).y);
  await page.mouse.down();
  await page.mouse.move(at(0.4).x, at(0.4).y, { steps: 5 });
  await page.mouse.move(at(0.6).x, at(0.6).y, { steps: 5 });
  const dragging = await figures(page);
  const knob = await box(page, '#track .knob');
  await page.mouse.up();
  f = await nextLive(page, before.live.retrace);
  check(dragging.live.retrace === before.live.retrace &&
        Math.abs(knob.x + knob.width / 2 - at(0.6).x) < 2 && Math.abs(f.live.time - 0.6 * end) <= slack &&
        f.digest === digests[f.shown.index],
    `a drag moves the knob and seeks where it is let go (${f.live.time.toFixed(2)} s; during the drag ` +
    `live at ${dragging.live.retrace}, before ${before.live.retrace}; the knob at ` +
    `${(knob.x + knob.width / 2).toFixed(1)}, the pointer at ${at(0.6).x.toFixed(1)})`);

  // The link to this moment, in a fresh page.
  await page.locator('#link').click();
  await page.waitForFunction(() => /a link to this moment/i.test(document.getElementById('status').textContent));
  const link = await page.evaluate(() => window.hazeloopPage.lastLink);
  const status = await page.locator('#status').textContent();
  const clip = await page.evaluate(() => navigator.clipboard.readText().catch(() => null));
  const u = new URL(link);
  check(u.searchParams.get('sound') === 'gus' && u.searchParams.has('t') && !u.searchParams.has('fbclid') &&
        !u.searchParams.has('utm_source') && status.includes(link) && (clip === null || clip === link),
    `the copy control writes a link with the moment and the sound hardware (${link}; "${status}")`);
  const other = await context.newPage();
  problems.push(...watch(other, 'move, the link'));
  await other.goto(link);
  await waitState(other, 'ready', 30000);
  await other.click('#start');
  const g = await nextLive(other, null);
  check(g.live.retrace === f.live.retrace && g.sound === 'gus' && g.digest === digests[g.shown.index],
    `the link brings back the moment and the set-up (retrace ${g.live.retrace} on the ${g.sound}, the ` +
    `same picture)`);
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

// The page's Content-Security-Policy: the page runs under it (every other
// scenario's "no console error" holds that too), and a script it did not
// expect, inline or from elsewhere, is refused.
async function policyScenario(browser, base) {
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  const problems = watch(page, 'policy');
  await page.addInitScript(() => {
    window.policyViolations = [];
    document.addEventListener('securitypolicyviolation',
      (e) => window.policyViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  await page.goto(base + '/index.html?sound=sb16');
  await waitState(page, 'ready', 30000);
  const policy = await page.evaluate(() => {
    const m = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
    return m ? m.content : '';
  });
  await page.locator('#play').click();
  await page.waitForFunction(() => window.hazeloopPage.figures().presented > 0, null, { timeout: 15000 });
  const before = await page.evaluate(() => window.policyViolations.slice());
  check(/script-src 'self' 'wasm-unsafe-eval' 'sha256-[A-Za-z0-9+/]{43}='/.test(policy) &&
        /object-src 'none'/.test(policy) && /base-uri 'none'/.test(policy) && before.length === 0,
    `the page runs under its Content-Security-Policy (${JSON.stringify(before)})`);
  const injected = await page.evaluate(() => new Promise((resolve) => {
    const inline = document.createElement('script');
    inline.textContent = 'window.injectedInline = true;';
    document.head.appendChild(inline);
    const foreign = document.createElement('script');
    foreign.src = 'http://localhost:9/injected.js';
    foreign.onerror = () => resolve({ inline: window.injectedInline === true,
      violations: window.policyViolations.slice() });
    document.head.appendChild(foreign);
  }));
  check(!injected.inline && injected.violations.length === 2 &&
        injected.violations.every((v) => /^script-src/.test(v)),
    `an inline script and one from elsewhere that the page did not expect are refused ` +
    `(${JSON.stringify(injected.violations)})`);
  check((await figures(page)).presented > 0, 'the show plays on');
  await page.close();

  // The address's options follow the native rule: one given twice is
  // refused; a time of day of the address's own is taken once.
  const twice = await browser.newPage({ viewport: { width: 800, height: 600 } });
  const twiceProblems = watch(twice, 'twice');
  await twice.goto(base + '/index.html?sound=sb16&cpu=386sx-16&cpu=486dx2-66');
  await waitState(twice, 'ready', 30000);
  await twice.click('#start');
  await waitState(twice, 'ended');
  const refused = await figures(twice);
  const said = await twice.locator('#status').textContent();
  check(!(refused.presented > 0) && /cpu.*given more than once/.test(said),
    `an option given twice in the address is refused, as natively ("${said}")`);
  await twice.goto(base + '/index.html?sound=sb16&time=07:30:00');
  await waitState(twice, 'ready', 30000);
  await twice.click('#start');
  await twice.waitForFunction(() => window.hazeloopPage.figures().presented > 0, null, { timeout: 15000 });
  check((await figures(twice)).state === 'running', 'a time of day in the address is taken');
  await twice.close();
  // What the refusals logged is what this scenario asked for.
  return problems.concat(twiceProblems.filter((p) => !/given more than once/.test(p)))
    .filter((p) => !/Content Security Policy|injected\.js/.test(p));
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
        (await page.locator('#status').textContent()) ===
          'Playing without sound: this browser gives web pages no sound.',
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

// A browser that refuses to start the sound (its audio context stays
// suspended and refuses to resume): the show plays silent on the wall clock,
// the page says so in plain words, and no refusal goes unhandled.
async function soundRefusedScenario(browser, base) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  const problems = watch(page, 'sound refused');
  await page.addInitScript(() => {
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(options) {
        super(options);
        super.suspend();
      }
      resume() {
        return Promise.reject(new DOMException('The AudioContext was not allowed to start.',
          'NotAllowedError'));
      }
    };
  });
  await page.goto(base + '/index.html?sound=sb16');
  await waitState(page, 'ready', 30000);
  await page.click('#start');
  await page.waitForFunction(() => /without sound/.test(document.getElementById('status').textContent),
    null, { timeout: 15000 });
  const a = await figures(page);
  await page.waitForTimeout(1000);
  const b = await figures(page);
  const status = await page.locator('#status').textContent();
  check(status === 'Playing without sound: the browser keeps the sound off.' &&
        b.audio.kind.startsWith('none') && b.presented > a.presented + 30,
    `a browser that refuses the sound: the show plays on silent, and the page says so plainly ("${status}")`);
  await page.close();
  return problems;
}

// At the common screen sizes the lines under the picture stay on the
// screen: the warning before the start, the status and key lines paused.
async function sizesScenario(browser, base) {
  const problems = [];
  for (const [width, height] of [[1280, 720], [1280, 800], [1440, 900], [1920, 1080]]) {
    const page = await browser.newPage({ viewport: { width, height } });
    problems.push(...watch(page, `${width}x${height}`));
    await page.goto(base + '/index.html?sound=gus%2Bsb16');
    await waitState(page, 'ready', 30000);
    await page.waitForTimeout(300);
    const where = (sel) => page.evaluate((sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight ? null : `${sel} ${r.top}-${r.bottom}`;
    }, sel);
    const before = [await where('#warning'), await where('#controls')].filter((x) => x);
    await page.click('#start');
    await page.waitForFunction(() => window.hazeloopPage.figures().presented > 5, null, { timeout: 15000 });
    await page.keyboard.press('Space');
    await waitState(page, 'paused');
    await page.waitForTimeout(300);
    const paused = [await where('#status'), await where('#keys')].filter((x) => x);
    const rows = await page.evaluate(() => document.getElementById('controls').getBoundingClientRect().height);
    check(before.length === 0 && paused.length === 0 && rows < 80,
      `at ${width}x${height} the warning, then the status and key lines, are on the screen, and the ` +
      `controls are one row (${rows.toFixed(0)} px)` + (before.concat(paused).length ?
        `: ${before.concat(paused).join(', ')}` : ''));
    await page.close();
  }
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
    'a tap on the picture pauses the show', true);
  await checkPauseSign(page, lab, portrait, rect, scale, 'a phone held upright');
  // A tap on the timeline seeks there.
  const track = await box(page, '#track');
  const before = (await figures(page)).live.retrace;
  await page.locator('#track').tap({ position: { x: track.width / 2, y: track.height / 2 } });
  await page.waitForFunction((r) => {
    const f = window.hazeloopPage.figures();
    return f.live && f.live.retrace !== r && f.shown;
  }, before, { timeout: 15000 });
  const tapped = await figures(page);
  const end = await page.evaluate(() => Number(document.getElementById('timeline').dataset.end));
  check(Math.abs(tapped.live.time - end / 2) <= end / track.width + 0.02 && tapped.state === 'paused',
    `a tap on the timeline seeks there (the middle: ${tapped.live.time.toFixed(2)} s)`);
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
  fs.mkdirSync(opt.shots, { recursive: true });
  const ref = referencePositions(opt.framehash, 'sb16', 1500);
  const { browser, server, base, dir } = await openBrowser(opt);
  const report = {};
  let problems = [];
  try {
    const lab = await openLab(browser);
    lab.dir = dir;
    problems = problems.concat(await showScenario(browser, base, ref, lab, opt.shots, report));
    problems = problems.concat(await loadingScenario(browser, base, server, lab, opt.shots));
    problems = problems.concat(await refusedScenario(browser, base, lab, opt.shots, opt.framehash));
    problems = problems.concat(await moveScenario(browser, base, opt.framehash));
    problems = problems.concat(await scriptProcessorScenario(browser, base));
    problems = problems.concat(await silentScenario(browser, base));
    problems = problems.concat(await policyScenario(browser, base));
    problems = problems.concat(await soundRefusedScenario(browser, base));
    problems = problems.concat(await sizesScenario(browser, base));
    problems = problems.concat(await phoneScenario(browser, base, lab, opt.shots));
  } finally {
    await browser.close();
    server.close();
  }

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
  return problems;
}

runTest(main);
