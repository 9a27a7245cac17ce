// A WebM clip of the recorder plays in a real browser: Debian's chromium,
// headless, driven by playwright-core. The native program records three
// seconds from 40 s as WebM (VP9 and Opus, 320x240) and the same clip as
// frames; a page served from 127.0.0.1 plays the video to its end. Checked:
// the size and the length, both streams decoded, the clock reaching the
// end, and the first picture drawn from the video near the frame
// recorder's PNG of the clip's first retrace at 4:3 (which the browser
// draws from the PNG itself), far nearer than to a picture a second later.
//
// Usage: node webm_test.mjs --program PATH --node-modules DIR --chromium PATH
//        (prints "SKIPPED: ..." when a tool is missing)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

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

function serve(dir) {
  const types = { '.html': 'text/html; charset=utf-8', '.webm': 'video/webm', '.png': 'image/png' };
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir)) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream',
        'Content-Length': data.length });
      res.end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const PAGE = `<!doctype html><meta charset="utf-8"><title>clip</title><link rel="icon" href="data:,">
<video id="v" src="clip.webm" muted playsinline></video>
<canvas id="c" width="320" height="240"></canvas>`;

async function main() {
  const opt = parseArgs();
  for (const k of ['program', 'node-modules', 'chromium'])
    if (opt[k] === undefined) throw new Error('missing --' + k);
  if (!opt.chromium || !fs.existsSync(opt.chromium)) skip("Debian's chromium is not installed");
  if (!fs.existsSync(path.join(opt['node-modules'], 'playwright-core')))
    skip('playwright-core is not installed (scripts/setup-web.sh)');
  const { chromium } = createRequire(path.join(path.resolve(opt['node-modules']), 'x.js'))('playwright-core');

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'hazeloop-webm-'));
  let browser = null;
  let server = null;
  try {
    execFileSync(opt.program, ['--record', path.join(dir, 'clip.webm'), '--scale', '1',
      '--record-frames', path.join(dir, 'f'), '--from', '40', '--to', '43'], { stdio: 'pipe' });
    const frames = fs.readdirSync(path.join(dir, 'f')).filter((n) => n.endsWith('.png')).sort();
    fs.copyFileSync(path.join(dir, 'f', frames[0]), path.join(dir, 'first.png'));
    fs.copyFileSync(path.join(dir, 'f', frames[70]), path.join(dir, 'later.png'));
    fs.writeFileSync(path.join(dir, 'index.html'), PAGE);

    server = await serve(dir);
    browser = await chromium.launch({
      executablePath: opt.chromium,
      headless: true,
      chromiumSandbox: !(process.getuid && process.getuid() === 0), // --no-sandbox only as root
      args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
    });
    const page = await browser.newPage();
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);

    const r = await page.evaluate(async () => {
      const v = document.getElementById('v');
      const c = document.getElementById('c').getContext('2d', { willReadFrequently: true });
      await new Promise((ok, fail) => {
        if (v.readyState >= 2) ok();
        v.addEventListener('loadeddata', ok, { once: true });
        v.addEventListener('error', () => fail(new Error('video error ' + (v.error && v.error.code))));
      });
      // The first picture, and a PNG drawn the way the browser draws it,
      // each at 320x240 with smoothing (as a picture scaled to 4:3 is).
      const pixels = (source) => {
        c.drawImage(source, 0, 0, 320, 240);
        return Array.from(c.getImageData(0, 0, 320, 240).data);
      };
      const image = (name) => new Promise((ok, fail) => {
        const i = new Image();
        i.onload = () => ok(i);
        i.onerror = () => fail(new Error('cannot load ' + name));
        i.src = name;
      });
      const first = pixels(v);
      const png = pixels(await image('first.png'));
      const later = pixels(await image('later.png'));
      const ended = new Promise((ok) => v.addEventListener('ended', ok, { once: true }));
      await v.play();
      await ended;
      return {
        width: v.videoWidth, height: v.videoHeight, duration: v.duration, time: v.currentTime,
        videoBytes: v.webkitVideoDecodedByteCount, audioBytes: v.webkitAudioDecodedByteCount,
        shown: v.getVideoPlaybackQuality ? v.getVideoPlaybackQuality().totalVideoFrames : -1,
        first, png, later,
      };
    });
    // Peak signal-to-noise ratio over the RGB channels.
    const psnr = (a, b) => {
      let sum = 0;
      let n = 0;
      for (let i = 0; i < a.length; i += 4)
        for (let k = 0; k < 3; ++k) {
          const d = a[i + k] - b[i + k];
          sum += d * d;
          ++n;
        }
      return sum === 0 ? 99 : 10 * Math.log10((255 * 255) / (sum / n));
    };
    const near = psnr(r.first, r.png);
    const far = psnr(r.first, r.later);
    check(r.width === 320 && r.height === 240, `the video is 320x240 (${r.width}x${r.height})`);
    check(Math.abs(r.duration - 3) < 0.05, `it lasts three seconds (${r.duration.toFixed(3)} s)`);
    check(r.videoBytes > 0 && r.audioBytes > 0,
      `VP9 and Opus decoded (${r.videoBytes} and ${r.audioBytes} bytes)`);
    check(Math.abs(r.time - r.duration) < 0.05, `played to its end (${r.time.toFixed(3)} s)`);
    check(r.shown > 200, `the frames were shown (${r.shown} of 210)`);
    check(near > 22 && near > far + 6,
      `the first picture is the clip's first retrace (${near.toFixed(1)} dB; a second later ${far.toFixed(1)} dB)`);
    check(errors.length === 0, 'no console error' + (errors.length ? ': ' + errors.join('; ') : ''));
  } finally {
    if (browser) await browser.close();
    if (server) server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  if (failures.length) {
    console.log(`${failures.length} check(s) failed`);
    process.exit(1);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
