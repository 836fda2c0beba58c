// zok-tray's native side under Wine: each case of the Windows driver in a process and a scratch
// folder of its own. The driver does the checking; this file prepares what Windows code cannot
// (Korean system texts, symbolic links, the icon decoded independently) and reports.
import { test, describe, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inflateSync } from 'node:zlib';

const DRIVER = process.env.ZOK_TRAY_DRIVER_EXE;
const WINE64 = process.env.WINE64;
const WINESERVER = process.env.WINESERVER;
const WINEPREFIX = process.env.WINEPREFIX;
const ICON_PNG = new URL('../../icons/32x32.png', import.meta.url).pathname;

const work = mkdtempSync(join(tmpdir(), 'zok-wine-tray-'));
// Wine maps the Unix root to drive Z:.
const windowsPath = (p) => 'Z:' + p.replaceAll('/', '\\');

function wineEnv(extra) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) if (!k.startsWith('ZOK_')) env[k] = v;
  return { ...env, WINEPREFIX, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=', ...extra };
}

// One wineserver, Wine's services and its desktop for all runs, started away from any run's
// pipes: started by a run, they would hold its output open long after it has ended.
spawnSync(WINESERVER, ['-p'], { env: wineEnv({}), stdio: 'ignore' });
spawnSync(WINE64, ['cmd.exe', '/c', 'exit'], { env: wineEnv({}), stdio: 'ignore' });
spawnSync(WINE64, [DRIVER, '--warm-up'], { env: wineEnv({}), stdio: 'ignore' });

after(() => {
  spawnSync(WINESERVER, ['-k'], { env: wineEnv({}), stdio: 'ignore' });
  spawnSync(WINESERVER, ['-w'], { env: wineEnv({}), stdio: 'ignore' });
  rmSync(work, { recursive: true, force: true });
});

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

// Runs one case; settles once the driver has exited and its output has ended.
function runCase(name, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(WINE64, [DRIVER, name], {
      env: wineEnv(env),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const out = [];
    child.stdout.on('data', (b) => out.push(b));
    child.stderr.on('data', (b) => out.push(b));
    child.on('error', reject);
    child.on('close', (code) => resolve({ code, output: Buffer.concat(out).toString() }));
  });
}

const listed = spawnSync(WINE64, [DRIVER, '--list'], { env: wineEnv({}), encoding: 'utf8' });
assert.equal(listed.status, 0, `the driver lists its cases: ${listed.stderr}`);
const cases = listed.stdout
  .split(/\r?\n/)
  .filter(Boolean)
  .map((line) => {
    const [name, needs = ''] = line.split('\t');
    return { name, needs: needs.split(' ').filter(Boolean) };
  });
const icon = decodePng(ICON_PNG);

function caseTest({ name, needs }) {
  test(name, { timeout: 150_000 }, async () => {
    const scratch = join(work, name);
    mkdirSync(scratch);
    const env = { ZOK_TEST_SCRATCH: windowsPath(scratch) };
    if (needs.includes('ko')) Object.assign(env, { LANG: 'ko_KR.UTF-8', LC_ALL: 'ko_KR.UTF-8' });
    if (needs.includes('links')) makeLinks(scratch);
    if (needs.includes('twins')) makeTwins(scratch);
    if (needs.includes('icon')) writeFileSync(join(scratch, 'icon-32.rgba'), icon);
    const r = await runCase(name, env);
    assert.equal(r.code, 0, r.output);
  });
}

describe('zok-tray under Wine', { concurrency: 4 }, () => {
  test('the driver has its cases', () => assert.ok(cases.length >= 10, listed.stdout));
  for (const c of cases) if (!c.needs.includes('alone')) caseTest(c);
});

// After the others, one at a time.
describe('zok-tray under Wine, alone', () => {
  for (const c of cases) if (c.needs.includes('alone')) caseTest(c);
});
