// One case of zok-tray's Windows driver under Wine, in a scratch folder of its own; the driver
// does the checking, this prepares what Windows code cannot (Korean system texts, symbolic links,
// a FIFO, the icon decoded independently) and passes the driver's exit on.
//   node tray_case.mjs up              starts the wineserver, Wine's services and its desktop
//   node tray_case.mjs down            ends them
//   node tray_case.mjs run CASE NEED.. runs Suite.case with what its needs name
//   node tray_case.mjs listed CASE..   checks that the driver has exactly these cases
import { spawn, spawnSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

const DRIVER = process.env.ZOK_TRAY_DRIVER_EXE;
const WINE64 = process.env.WINE64;
const WINESERVER = process.env.WINESERVER;
const WINEPREFIX = process.env.WINEPREFIX;
const ICON_PNG = new URL('../../icons/32x32.png', import.meta.url).pathname;
// A case that has not ended by then is ended; ctest's own timeout is the backstop.
const CASE_DEADLINE_MS = 150_000;

// Wine maps the Unix root to drive Z:.
const windowsPath = (p) => 'Z:' + p.replaceAll('/', '\\');

function wineEnv(extra) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) if (!k.startsWith('ZOK_')) env[k] = v;
  return { ...env, WINEPREFIX, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=', ...extra };
}

// An 8-bit RGBA PNG without interlacing, as its rows top down.
function decodePng(file) {
  const data = readFileSync(file);
  let width = 0;
  let height = 0;
  const idat = [];
  for (let at = 8; at < data.length;) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.deepEqual([body[8], body[9], body[12]], [8, 6, 0], '8-bit RGBA, not interlaced');
    }
    if (type === 'IDAT') idat.push(body);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * 4;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= 4 ? out[y * stride + x - 4] : 0;
      const b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= 4 && y > 0 ? out[(y - 1) * stride + x - 4] : 0;
      const p = a + b - c;
      const pa = Math.abs(p - a);
      const pb = Math.abs(p - b);
      const pc = Math.abs(p - c);
      const paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      out[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  return out;
}

// Symbolic links as the system's own, which Windows programs under Wine cannot make.
function makeLinks(scratch) {
  const at = (...parts) => join(scratch, ...parts);
  mkdirSync(at('links', 'target_dir'), { recursive: true });
  writeFileSync(at('links', 'target.txt'), 'x');
  symlinkSync(at('links', 'missing'), at('links', 'dangling'));
  symlinkSync(at('links', 'target.txt'), at('links', 'to_file'));
  symlinkSync(at('links', 'target_dir'), at('links', 'to_dir'));
  for (const parts of [
    ['dangling local', 'Programs', 'nodejs', 'node.exe'],
    ['dangling app', 'src', 'daemon', 'cli.ts'],
    ['dangling local', 'ProjectZOK', '.installed-v1.2.0'],
  ]) {
    mkdirSync(at(...parts.slice(0, -1)), { recursive: true });
    symlinkSync(at('links', 'missing'), at(...parts));
  }
  mkdirSync(at('linked local', 'Programs', 'nodejs'), { recursive: true });
  symlinkSync(at('links', 'target.txt'), at('linked local', 'Programs', 'nodejs', 'node.exe'));
}

// A FIFO at the settings file's twin, which Windows code cannot make.
function makeTwins(scratch) {
  const at = (...parts) => join(scratch, 'twins', ...parts);
  mkdirSync(at('fifo'), { recursive: true });
  writeFileSync(at('fifo', 'tray-state.json'), '{"an": "older file"}');
  const fifo = spawnSync('mkfifo', [at('fifo', 'tray-state.json.tmp')]);
  assert.equal(fifo.status, 0, `mkfifo: ${fifo.stderr}`);
}

// Runs one case, its output shown as it comes; settles once the driver has exited and its output
// has ended, or once it has been ended at the deadline.
function runCase(name, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(WINE64, [DRIVER, `--gtest_filter=${name}`], {
      env: wineEnv(env),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    child.stdout.pipe(process.stdout, { end: false });
    child.stderr.pipe(process.stderr, { end: false });
    // Ended at the deadline, it settles at once: what it started may still hold its output.
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      child.stdout.destroy();
      child.stderr.destroy();
      resolve({ timedOut: true });
    }, CASE_DEADLINE_MS);
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, timedOut: false });
    });
  });
}

async function run(name, needs) {
  const work = mkdtempSync(join(tmpdir(), 'zok-wine-tray-'));
  try {
    const env = { ZOK_TEST_SCRATCH: windowsPath(work) };
    if (needs.includes('ko')) Object.assign(env, { LANG: 'ko_KR.UTF-8', LC_ALL: 'ko_KR.UTF-8' });
    if (needs.includes('links')) makeLinks(work);
    if (needs.includes('twins')) makeTwins(work);
    if (needs.includes('icon')) writeFileSync(join(work, 'icon-32.rgba'), decodePng(ICON_PNG));
    const r = await runCase(name, env);
    if (r.timedOut) return fail(`${name} did not end within ${CASE_DEADLINE_MS / 1000} s`);
    if (r.code !== 0) return fail(`${name}: the driver exited with ${r.code ?? r.signal}`);
    return 0;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// The driver's cases as GoogleTest lists them: "Suite." lines, then the cases indented.
function listed(want) {
  const r = spawnSync(WINE64, [DRIVER, '--gtest_list_tests'], {
    env: wineEnv({}),
    encoding: 'utf8',
  });
  if (r.status !== 0) return fail(`the driver did not list its cases (${r.status}): ${r.stderr}`);
  const have = [];
  let suite = '';
  for (const line of r.stdout.split(/\r?\n/)) {
    const name = line.replace(/#.*/, '').trim();
    if (!name) continue;
    if (line.startsWith(' ')) have.push(suite + name);
    else suite = name;
  }
  const missing = have.filter((n) => !want.includes(n));
  const unknown = want.filter((n) => !have.includes(n));
  if (missing.length) console.log(`cases the ctest list lacks: ${missing.join(' ')}`);
  if (unknown.length) console.log(`listed cases the driver lacks: ${unknown.join(' ')}`);
  return missing.length || unknown.length ? fail("the driver's cases and the list differ") : 0;
}

function fail(message) {
  console.log(`FAILED: ${message}`);
  return 1;
}

// One wineserver, Wine's services and its desktop for all cases, started away from any case's
// pipes: started by a case, they would hold its output open long after it has ended.
function up() {
  spawnSync(WINESERVER, ['-p'], { env: wineEnv({}), stdio: 'ignore' });
  spawnSync(WINE64, ['cmd.exe', '/c', 'exit'], { env: wineEnv({}), stdio: 'ignore' });
  const r = spawnSync(WINE64, [DRIVER, '--warm-up'], { env: wineEnv({}), stdio: 'ignore' });
  return r.status === 0 ? 0 : fail(`the driver's warm-up exited with ${r.status}`);
}

function down() {
  spawnSync(WINESERVER, ['-k'], { env: wineEnv({}), stdio: 'ignore' });
  spawnSync(WINESERVER, ['-w'], { env: wineEnv({}), stdio: 'ignore' });
  return 0;
}

const [what, ...rest] = process.argv.slice(2);
const steps = {
  up: () => up(),
  down: () => down(),
  run: () => run(rest[0], rest.slice(1)),
  listed: () => listed(rest),
};
if (!steps[what] || (what === 'run' && !rest[0])) {
  console.error('usage: tray_case.mjs up | down | run CASE [NEED...] | listed CASE...');
  process.exitCode = 2;
} else {
  process.exitCode = await steps[what]();
}
