// The WebAssembly build of hazeloop-framehash (under node) held against the
// show's reference file, tests/references/show.txt, for one reference
// set-up: per second of virtual time the pictures, the song positions and
// the frame count must be those of the reference, and so must the totals,
// the console text and the exit code.
//
// The host's sound must be the reference's too, with one allowance: the
// sound devices whose rate is not 48 kHz reach the host through libsoxr,
// whose float arithmetic takes other code paths in the WebAssembly build
// (the native library uses SIMD), so that about one sample in a thousand
// rounds to the neighbouring value. Where a second's sound digest differs,
// the sound of both builds is compared sample by sample, and every sample
// must lie within 1 of the native build's, which itself must be the
// reference's (ShowReference.<set-up> holds it there).
//
// Usage: node compare_references.mjs --native PATH --wasm PATH.js
//        --reference show.txt --setup LABEL
// (prints "SKIPPED: ..." when the WebAssembly build is missing)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

function parseArgs() {
  const a = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i + 1 < argv.length; i += 2) a[argv[i].replace(/^--/, '')] = argv[i + 1];
  return a;
}

const opt = parseArgs();
for (const k of ['native', 'wasm', 'reference', 'setup'])
  if (!opt[k]) throw new Error(`--${k} is missing`);
if (!fs.existsSync(opt.wasm)) {
  console.log(`SKIPPED: ${opt.wasm} is not built (cmake --preset web && cmake --build --preset web)`);
  process.exit(0);
}
const label = opt.setup;
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'hazeloop-web-ref-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

function fail(message) {
  console.log(`${label}: ${message}`);
  process.exit(1);
}

// The lines of one set-up in a reference file's text, split into words.
function linesOf(text) {
  return text.split('\n').filter((l) => l.startsWith(label + ' ')).map((l) => l.split(' '));
}

function run(file, args, sound) {
  const argv = [...args, '--setup', label, '--sound-to', sound];
  return linesOf(execFileSync(file, argv, { encoding: 'utf8', maxBuffer: 1 << 26 }));
}

const reference = linesOf(fs.readFileSync(opt.reference, 'utf8'));
if (reference.length === 0) fail(`${opt.reference} has no lines for this set-up`);
const wasmSound = path.join(tmp, 'wasm.raw');
const wasm = run(process.execPath, [opt.wasm], wasmSound);

// The words of a per-second line: LABEL SECOND frames N FIRST-LAST picture
// DIGEST sound DIGEST song FROM-TO DIGEST; of the end line: LABEL end
// frames N sound N run DIGEST exit CODE console "TEXT".
const secondFields = [['the frame count', [3, 4]], ['the picture', [6]], ['the song positions', [10, 11]]];
const endFields = [['the total frame count', [3]], ['the total of sound frames', [5]], ['the exit code', [9]]];
const console_ = (w) => w.slice(11).join(' ');

const n = Math.max(reference.length, wasm.length);
const soundSeconds = [];
for (let i = 0; i < n; ++i) {
  const r = reference[i], w = wasm[i];
  const where = r && r[1] === 'end' ? 'the end line' : `second ${i}`;
  const show = `\n  reference: ${r ? r.join(' ') : '(none)'}\n  wasm:      ${w ? w.join(' ') : '(none)'}`;
  if (!r || !w || r[1] !== w[1] || r.length !== w.length) fail(`${where}: the lines differ${show}`);
  const fields = r[1] === 'end' ? endFields : secondFields;
  for (const [what, at] of fields)
    if (at.some((k) => r[k] !== w[k])) fail(`${where}: ${what} differs${show}`);
  if (r[1] === 'end') {
    if (console_(r) !== console_(w)) fail(`${where}: the console text differs${show}`);
  } else if (r[8] !== w[8]) {
    soundSeconds.push(i);
  }
}

if (soundSeconds.length === 0) {
  console.log(`${label}: ${n - 1} seconds and the end identical to the reference`);
  process.exit(0);
}

// The sound differs: sample by sample against the native build.
const nativeSound = path.join(tmp, 'native.raw');
const native = run(opt.native, [], nativeSound);
if (native.map((w) => w.join(' ')).join('\n') !== reference.map((w) => w.join(' ')).join('\n'))
  fail('the native build differs from the reference as well: see ShowReference.' + label);
const a = new Int16Array(fs.readFileSync(nativeSound).buffer.slice(0));
const b = new Int16Array(fs.readFileSync(wasmSound).buffer.slice(0));
if (a.length !== b.length) fail(`the sound has ${b.length / 2} frames, the native build's ${a.length / 2}`);
const perSecond = 2 * 48000;
let differing = 0;
for (const s of soundSeconds) {
  for (let k = s * perSecond; k < Math.min((s + 1) * perSecond, a.length); ++k) {
    if (a[k] === b[k]) continue;
    ++differing;
    if (Math.abs(a[k] - b[k]) > 1)
      fail(`second ${s}: the sound differs by more than rounding: sample frame ${k >> 1} ` +
           `(${k & 1 ? 'right' : 'left'}) is ${b[k]}, the native build's ${a[k]}`);
  }
}
console.log(`${label}: pictures, song positions, frame counts, console and exit code identical ` +
            `to the reference; the sound of ${soundSeconds.length} of ${n - 1} seconds within 1 ` +
            `of the reference (${differing} of ${a.length} samples round the other way)`);
