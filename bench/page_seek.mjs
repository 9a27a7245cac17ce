// A seek's cost in the web page beside the whole show natively: in each
// round, `hazeloop --headless` plays the whole show once (wall time), and
// the page (Debian's chromium, headless, served from 127.0.0.1) seeks to
// 10 s, 50 s and 99 s, paused and then playing. A seek is timed from the
// call to the moment its picture is on the canvas (paused: the fresh
// program instance and its run to the moment; playing: also the sound
// output's start, as the picture waits for its sound). Prints, per target,
// the median and range of the milliseconds and of the ratio seek / whole
// show native of each round.
//   node bench/page_seek.mjs BUILD [ROUNDS]
// BUILD is build/release (its hazeloop, and build/web/page beside it, and
// build/web-deps for playwright-core); ROUNDS defaults to 7.
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { openBrowser, waitState } from '../tests/web/page_support.mjs';

const build = path.resolve(process.argv[2] || 'build/release');
const rounds = Number(process.argv[3] || 7);
const root = path.dirname(path.dirname(build));
const program = path.join(build, 'hazeloop');
const TARGETS = [10, 50, 99];

function headlessMs() {
  const t0 = process.hrtime.bigint();
  execFileSync(program, ['--headless'], { stdio: 'ignore' });
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// Seeks the page to `seconds` and waits, polling every animation frame,
// for that moment's picture on the canvas: the milliseconds it took.
const seekMs = (page, seconds) => page.evaluate((seconds) => new Promise((resolve) => {
  const p = window.hazeloopPage;
  const before = p.figures().live;
  const t0 = performance.now();
  p.seek({ seconds });
  const poll = () => {
    const f = p.figures();
    if (f.live && f.live !== before && f.live.time >= seconds && f.shown &&
        f.shown.index >= f.live.retrace)
      resolve(performance.now() - t0);
    else requestAnimationFrame(poll);
  };
  requestAnimationFrame(poll);
}), seconds);

// The page playing or paused, at a moment before the targets (after the
// show's end, a seek starts it again).
async function ensure(page, mode) {
  const state = () => page.evaluate(() => window.hazeloopPage.state);
  if (!['running', 'paused'].includes(await state())) {
    await seekMs(page, 1);
    await waitState(page, 'running');
  }
  if ((await state() === 'paused') !== (mode === 'paused')) {
    await page.keyboard.press('Space');
    await waitState(page, mode === 'paused' ? 'paused' : 'running');
  }
}

const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];
const range = (v) => `${Math.min(...v).toFixed(2)}-${Math.max(...v).toFixed(2)}`;

async function main() {
  const chromium = execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'],
    { encoding: 'utf8' }).trim();
  const { browser, server, base } = await openBrowser({
    chromium, page: path.join(root, 'build/web/page'),
    'node-modules': path.join(root, 'build/web-deps/node/node_modules'),
  });
  const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
  await page.goto(`${base}/index.html?sound=sb16`);
  await waitState(page, 'ready', 30000);
  await page.click('#start');
  await page.waitForFunction(() => window.hazeloopPage.figures().presented > 10);
  const results = {}; // "paused 10" -> { ms: [], ratio: [] }
  const headless = [];
  for (let r = 0; r < rounds; ++r) {
    const whole = headlessMs();
    headless.push(whole);
    for (const mode of ['paused', 'playing']) {
      for (const t of TARGETS) {
        await ensure(page, mode);
        const ms = await seekMs(page, t);
        const k = `${mode} ${t}`;
        results[k] = results[k] || { ms: [], ratio: [] };
        results[k].ms.push(ms);
        results[k].ratio.push(ms / whole);
        await page.waitForTimeout(200);
      }
    }
  }
  await browser.close();
  server.close();
  console.log(`the whole show natively (hazeloop --headless): median ${median(headless).toFixed(0)} ms ` +
    `(${range(headless)}), ${rounds} rounds`);
  console.log('seek in the page        ms (median, range)        seek / whole show native (median, range)');
  for (const [k, v] of Object.entries(results))
    console.log(`${k.padEnd(22)}  ${median(v.ms).toFixed(0).padStart(5)} (${range(v.ms)})`.padEnd(52) +
      `${median(v.ratio).toFixed(2)} (${range(v.ratio)})`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
