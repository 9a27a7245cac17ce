// What the browser tests share: their command line, their checks, a small
// static server for the page (which can hold files back, as a slow link
// would), the watch on a page's console, and Debian's chromium started
// through playwright-core.
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';

export function parseArgs() {
  const a = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i + 1 < argv.length; i += 2) a[argv[i].replace(/^--/, '')] = argv[i + 1];
  return a;
}

export function skip(why) {
  console.log('SKIPPED: ' + why);
  process.exit(0);
}

export const failures = [];
export function check(ok, what) {
  if (!ok) failures.push(what);
  console.log((ok ? 'ok    ' : 'FAIL  ') + what);
}


// The page's files. A file can be held back: hold(name, bytes) sends the
// first `bytes` of it (none: only the headers wait) and keeps the rest until
// the returned function is called.
export function serve(dir) {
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
export function watch(page, label) {
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`${label}: console error: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`${label}: uncaught: ${e}`));
  page.on('requestfailed', (r) => problems.push(`${label}: request failed: ${r.url()}`));
  page.on('response', (r) => { if (r.status() >= 400) problems.push(`${label}: HTTP ${r.status()}: ${r.url()}`); });
  return problems;
}


export const figures = (page) => page.evaluate(() => Object.assign(window.hazeloopPage.figures(),
  { wall: performance.now() }));

export const waitState = (page, state, timeout = 15000) =>
  page.waitForFunction((s) => window.hazeloopPage && window.hazeloopPage.state === s, state, { timeout });

// Checks the tools and the page's build (skipping the test where one is
// missing), then starts chromium headless and serves the page: returns
// { browser, server, base, dir }.
export async function openBrowser(opt) {
  if (!opt.chromium || !fs.existsSync(opt.chromium)) skip("Debian's chromium is not installed");
  if (!fs.existsSync(path.join(opt['node-modules'], 'playwright-core')))
    skip('playwright-core is not installed (scripts/setup-web.sh)');
  if (!fs.existsSync(path.join(opt.page, 'hazeloop.wasm')))
    skip(`the page is not built in ${opt.page} (cmake --preset web && cmake --build --preset web)`);
  const { chromium } = createRequire(path.join(path.resolve(opt['node-modules']), 'x.js'))('playwright-core');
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
  return { browser, server, base, dir };
}

// Runs a browser test's main: the console errors it gathered are one more
// check, and the exit code says whether every check held.
export function runTest(main) {
  main().then((problems) => {
    check(problems.length === 0, 'no console error' + (problems.length ? ': ' + problems.join('; ') : ''));
    if (failures.length) {
      console.log(`${failures.length} check(s) failed`);
      process.exit(1);
    }
  }).catch((e) => {
    console.log('FAIL  ' + (e && e.stack ? e.stack : e));
    process.exit(1);
  });
}
