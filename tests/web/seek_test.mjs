// Seeking in the page, in a real browser (Debian's chromium, headless):
// on three set-ups (the Sound Blaster 16 of the default, the UltraSound, and
// a 486DX2-66), the page seeks, paused, to every step's start, to 20 retraces
// drawn at random (a fixed seed) and back through the same ones in the other
// order; after each, the picture it shows must be that retrace's picture of
// an uninterrupted native run (its FrameDigest), and the sound that the run
// hands over from there must be the uninterrupted run's, sample for sample
// from the retrace's first sound frame, within 1 (a resampled card's float
// arithmetic may round the other way in WebAssembly; see
// compare_references.mjs).
//
// Usage: node seek_test.mjs --page DIR --node-modules DIR --chromium PATH --framehash PATH
//        (prints "SKIPPED: ..." when a tool is missing)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { check, openBrowser, parseArgs, runTest, waitState, watch } from './page_support.mjs';

// Sound frames compared after each seek: more than a retrace's worth, and
// less than the page's shortest lead (what the program runs ahead of a held
// clock).
const SOUND_FRAMES = 1500;
const RANDOM_SEEKS = 20;

const SETUPS = [
  { label: 'sb16', query: 'sound=sb16', options: ['--sound', 'sb16'] },
  { label: 'gus', query: 'sound=gus', options: ['--sound', 'gus'] },
  { label: 'cpu_486dx2_66', query: 'sound=sb16&cpu=486dx2-66',
    options: ['--sound', 'sb16', '--cpu', '486dx2-66'] },
];

// An uninterrupted native run of the set-up: each retrace's FrameDigest,
// and its sound (16-bit stereo from virtual time 0).
function nativeRun(framehash, setup, tmp) {
  const digests = [];
  const out = execFileSync(framehash, [...setup.options, '--frames', '9000'],
    { encoding: 'utf8', maxBuffer: 1 << 28 });
  for (const line of out.split('\n')) {
    const f = line.split(' ');
    if (f.length === 5 && /^\d+$/.test(f[0])) digests[Number(f[0])] = f[2];
  }
  const file = path.join(tmp, setup.label + '.raw');
  execFileSync(framehash, ['--setup', setup.label, '--sound-to', file], { stdio: 'ignore' });
  const sound = new Int16Array(fs.readFileSync(file).buffer.slice(0));
  return { digests, sound };
}

// A small fixed generator, so that every run seeks to the same retraces.
function retracesAtRandom(count, below) {
  let x = 0x2545f491;
  const out = [];
  while (out.length < count) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out.push((x >>> 0) % below);
  }
  return out;
}

// Seeks the paused page to `retrace` and reads what it shows and plays there.
async function seekTo(page, retrace) {
  await page.evaluate((r) => window.hazeloopPage.seek({ retrace: r }), retrace);
  try {
    await page.waitForFunction((frames) => {
      const p = window.hazeloopPage, f = p.figures();
      const sound = p.capturedSound();
      return f.live && f.shown && p.shownDigest() && sound && sound.length >= 2 * frames;
    }, SOUND_FRAMES, { timeout: 20000, polling: 20 });
  } catch (e) {
    const f = await page.evaluate(() => {
      const p = window.hazeloopPage, f = p.figures();
      return { state: f.state, live: f.live, shown: f.shown, sound: (p.capturedSound() || []).length / 2,
        status: document.getElementById('status').textContent };
    });
    throw new Error(`the seek to retrace ${retrace} did not come: ${JSON.stringify(f)}`);
  }
  return page.evaluate(() => {
    const p = window.hazeloopPage, f = p.figures();
    return { state: f.state, live: f.live, shown: f.shown, digest: p.shownDigest(),
      sound: p.capturedSound(), seekMs: f.times.live - f.times.output };
  });
}

async function seekScenario(browser, base, setup, native) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  const problems = watch(page, setup.label);
  await page.goto(`${base}/index.html?${setup.query}`);
  await waitState(page, 'ready', 30000);
  await page.evaluate((n) => window.hazeloopPage.captureSound(n), SOUND_FRAMES);
  await page.click('#start');
  await page.waitForFunction(() => window.hazeloopPage.figures().presented > 0, null, { timeout: 15000 });
  await page.keyboard.press('Space');
  await waitState(page, 'paused');

  // (Not the last step, the end: it comes after the last retrace.)
  const end = native.digests.length;
  const steps = (await page.evaluate(() => window.hazeloopPage.steps.map((s) => s[2])))
    .filter((r) => r < end - 30);
  // (Not in the last retraces, where the program ends within the sound compared.)
  const random = retracesAtRandom(RANDOM_SEEKS, end - 30);
  const targets = [...steps, ...random, ...random.slice().reverse(), ...steps.slice().reverse()];
  const wrong = [];
  let slowest = 0;
  for (const retrace of targets) {
    const got = await seekTo(page, retrace);
    slowest = Math.max(slowest, got.seekMs);
    const first = got.live.audioFrame;
    let soundWrong = null;
    for (let k = 0; k < got.sound.length && !soundWrong; ++k) {
      const want = native.sound[2 * first + k];
      if (Math.abs(got.sound[k] - want) > 1)
        soundWrong = `sound frame ${first + (k >> 1)} ${k & 1 ? 'right' : 'left'} is ${got.sound[k]}, ` +
          `the uninterrupted run's ${want}`;
    }
    if (got.state !== 'paused' || got.live.retrace !== retrace || got.shown.index !== retrace ||
        got.digest !== native.digests[retrace] || soundWrong)
      wrong.push(`retrace ${retrace}: ${got.state}, live at ${got.live.retrace}, shows ` +
        `${got.shown.index} (${got.digest}, the uninterrupted run's ${native.digests[retrace]})` +
        (soundWrong ? '; ' + soundWrong : ''));
  }
  check(wrong.length === 0,
    `${setup.label}: ${targets.length} seeks while paused (the ${steps.length} step starts, ` +
    `${RANDOM_SEEKS} retraces at random and back) show the uninterrupted run's picture and hand ` +
    `over its sound (${SOUND_FRAMES} frames each, within 1); the slowest took ${slowest.toFixed(0)} ms` +
    (wrong.length ? ': ' + wrong.slice(0, 3).join('; ') : ''));
  await page.close();
  return problems;
}

async function main() {
  const opt = parseArgs();
  for (const k of ['page', 'node-modules', 'chromium', 'framehash'])
    if (opt[k] === undefined) throw new Error('missing --' + k);
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'hazeloop-seek-'));
  const { browser, server, base } = await openBrowser(opt);
  let problems = [];
  try {
    for (const setup of SETUPS)
      problems = problems.concat(await seekScenario(browser, base, setup,
        nativeRun(opt.framehash, setup, tmp)));
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
  return problems;
}

runTest(main);
