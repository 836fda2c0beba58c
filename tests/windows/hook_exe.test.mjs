// zok-hook.exe under Wine: the relay's roads against a small signature-checking listener.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash, createHmac, timingSafeEqual } from 'node:crypto';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const EXE = process.env.ZOK_HOOK_EXE;
const WINE64 = process.env.WINE64;
const WINESERVER = process.env.WINESERVER;
const WINEPREFIX = process.env.WINEPREFIX;
const MINGW_CC = process.env.MINGW_CC;
const TOKEN = 'wine-test-token-0123456789abcdef';

const work = mkdtempSync(join(tmpdir(), 'zok-wine-'));
// Wine maps the Unix root to drive Z:.
const windowsPath = (p) => 'Z:' + p.replaceAll('/', '\\');

// One wineserver and Wine's own services for all runs, started here away from any run's pipes:
// started by a run, they would hold its stdout open long after the relay has exited.
before(() => {
  spawnSync(WINESERVER, ['-p'], { env: wineEnv({}), stdio: 'ignore' });
  spawnSync(WINE64, ['cmd.exe', '/c', 'exit'], { env: wineEnv({}), stdio: 'ignore' });
});

after(() => {
  spawnSync(WINESERVER, ['-k'], { env: wineEnv({}), stdio: 'ignore' });
  spawnSync(WINESERVER, ['-w'], { env: wineEnv({}), stdio: 'ignore' });
  rmSync(work, { recursive: true, force: true });
});

function wineEnv(extra) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) if (!k.startsWith('ZOK_')) env[k] = v;
  return {
    ...env,
    WINEPREFIX,
    WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml=',
    // No daemon.lock here: without ZOK_DAEMON_* there is no daemon.
    ZOK_DATA_DIR: windowsPath(work),
    ...extra,
  };
}

// Runs a Windows program; settles once it has exited and its streams have ended.
function runWine(argv, { env = {}, input = '' } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(WINE64, argv, { env: wineEnv(env), cwd: work });
    const out = [];
    const err = [];
    child.stdout.on('data', (b) => out.push(b));
    child.stderr.on('data', (b) => err.push(b));
    child.on('error', reject);
    child.on('close', (code) =>
      resolve({ code, stdout: Buffer.concat(out), stderr: Buffer.concat(err).toString() }),
    );
    child.stdin.on('error', () => {}); // the relay may leave its input unread
    child.stdin.end(input);
  });
}

const runHook = (args, options) => runWine([EXE, ...args], options);

async function waitFor(path) {
  // Only a bound for a broken run; the record normally appears within a moment.
  for (let i = 0; i < 600 && !existsSync(path); ++i) await sleep(50);
  return existsSync(path);
}

// Compiles one of the small Windows programs beside this file.
function buildHelper(source, output) {
  const src = new URL(source, import.meta.url).pathname;
  const built = spawnSync(MINGW_CC, ['-municode', '-O1', '-o', output, src]);
  assert.equal(built.status, 0, built.stderr?.toString());
}

// The bearer token and the HMAC signature, checked independently of the relay's own code.
function isSigned(method, url, headers, body) {
  const ts = headers['x-zok-ts'] ?? '';
  const nonce = headers['x-zok-nonce'] ?? '';
  const digest = createHash('sha256').update(body).digest('hex');
  const want = createHmac('sha256', TOKEN)
    .update(['POST', url, ts, nonce, digest].join('\n'))
    .digest();
  const sig = Buffer.from(headers['x-zok-sig'] ?? '', 'hex');
  return (
    method === 'POST' &&
    headers.authorization === `Bearer ${TOKEN}` &&
    /^[0-9a-f]{24}$/.test(nonce) &&
    sig.length === want.length &&
    timingSafeEqual(sig, want)
  );
}

// A daemon stand-in that answers only signed requests.
async function withListener(answer, body) {
  const seen = [];
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const raw = Buffer.concat(chunks);
      const ts = req.headers['x-zok-ts'] ?? '';
      const signed = isSigned(req.method, req.url, req.headers, raw);
      seen.push({ url: req.url, body: raw, ts: Number(ts), signed });
      if (!signed) {
        res.writeHead(401, { 'Content-Length': 0 }).end();
        return;
      }
      const { status, headers = {}, reply = Buffer.alloc(0) } = answer;
      res.writeHead(status, { ...headers, 'Content-Length': reply.length }).end(reply);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const env = { ZOK_DAEMON_PORT: String(server.address().port), ZOK_DAEMON_TOKEN: TOKEN };
  try {
    return { result: await body(env), seen };
  } finally {
    await new Promise((resolve) => server.close(resolve));
  }
}

test('no arguments: exit 0, nothing on stdout or stderr', async () => {
  const r = await runHook([]);
  assert.equal(r.code, 0);
  assert.equal(r.stdout.length, 0);
  assert.equal(r.stderr, '');
});

test('agy-stop without a daemon writes exactly the agy reply', async () => {
  const r = await runHook(['agy-stop'], { input: '{"x":1}' });
  assert.equal(r.code, 0);
  assert.equal(r.stdout.toString('latin1'), '{}\n');
  assert.equal(r.stderr, '');
});

test("a hook event over TCP hands the daemon's body back unchanged", async () => {
  const reply = Buffer.from([0x7b, 0x22, 0x6f, 0x6b, 0x22, 0x7d, 0x00, 0xff]);
  const event = '{"tool":"Bash","cmd":"ls \\"a b\\""}\n';
  const { result, seen } = await withListener({ status: 200, reply }, (env) =>
    runHook(['pre-tool', 'ignored'], { env, input: event }),
  );
  assert.equal(seen.length, 1);
  assert.equal(seen[0].url, '/hook/pre-tool');
  assert.ok(seen[0].signed, 'bearer token and signature');
  assert.equal(seen[0].body.toString(), event);
  // The precise clock, turned into Unix milliseconds, is today's time.
  assert.ok(Math.abs(seen[0].ts - Date.now()) < 60_000, `X-ZOK-Ts ${seen[0].ts}`);
  assert.equal(result.code, 0);
  assert.deepEqual(result.stdout, reply);
  assert.equal(result.stderr, '');
});

test('rtkrun through the daemon returns its x-zok-exit-code', async () => {
  const payload = Buffer.from('echo from daemon').toString('base64');
  const { result, seen } = await withListener(
    { status: 200, headers: { 'x-zok-exit-code': '3' }, reply: Buffer.from('ran\n') },
    (env) => runHook(['RtkRun', '--b64', ` ${payload} `], { env }),
  );
  assert.equal(seen.length, 1);
  assert.equal(seen[0].url, '/hook/rtkrun');
  assert.ok(seen[0].signed, 'bearer token and signature');
  assert.deepEqual(JSON.parse(seen[0].body.toString()), { b64: payload, cwd: windowsPath(work) });
  assert.equal(result.code, 3);
  assert.equal(result.stdout.toString(), 'ran\n');
  assert.equal(result.stderr, '');
});

const LOCAL_COMMANDS = [
  { command: 'echo hi', stdout: 'hi\r\n', code: 0 },
  // Quotes reach the interpreter unescaped.
  { command: 'echo "a b"', stdout: '"a b"\r\n', code: 0 },
  { command: 'exit /b 7', stdout: '', code: 7 },
];

for (const c of LOCAL_COMMANDS) {
  test(`rtkrun without a daemon runs ${JSON.stringify(c.command)} through cmd`, async () => {
    const r = await runHook(['rtkrun', '--b64', Buffer.from(c.command).toString('base64')]);
    assert.equal(r.stdout.toString(), c.stdout);
    assert.equal(r.code, c.code);
    assert.equal(r.stderr, '');
  });
}

test('auto-start starts the named program with each argument whole', async () => {
  const data = join(work, 'autostart');
  const programDir = join(data, 'node dir');
  mkdirSync(programDir, { recursive: true });
  buildHelper('argv_recorder.c', join(programDir, 'node.exe'));
  // A folder part without ".exe": the program file with ".exe" is taken.
  const cli = 'C:\\daemon dir\\cli "v2".mjs\\';
  writeFileSync(
    join(data, 'autostart.json'),
    JSON.stringify({
      enabled: true,
      nodePath: windowsPath(join(programDir, 'node')),
      daemonCliPath: cli,
    }),
  );
  const record = join(data, 'record');
  const r = await runHook(['stop'], {
    env: { ZOK_DATA_DIR: windowsPath(data), ZOK_RECORD: windowsPath(record) },
  });
  assert.ok(await waitFor(record), 'the daemon was started');
  assert.equal(r.code, 0);
  assert.equal(r.stdout.length, 0);
  assert.equal(r.stderr, '');
  const args = readFileSync(record, 'utf8').split('\0').slice(0, -1);
  assert.deepEqual(args, [
    '--experimental-strip-types',
    cli,
    '--lock',
    windowsPath(join(data, 'daemon.lock')),
  ]);
  assert.equal(readFileSync(join(data, '.autostart.stamp'), 'latin1'), '1');
});

test("a hook event goes over the daemon's named pipe first", async () => {
  const dir = join(work, 'pipe');
  mkdirSync(dir);
  const server = join(dir, 'pipe_daemon.exe');
  buildHelper('pipe_daemon.c', server);
  const reply = '{"via":"pipe"}';
  const record = join(dir, 'request');
  const daemon = spawn(WINE64, [server], {
    env: wineEnv({
      ZOK_PIPE_NAME: `\\\\.\\pipe\\zok-test-${process.pid}`,
      ZOK_PIPE_REPLY: reply,
      ZOK_PIPE_RECORD: windowsPath(record),
      ZOK_PIPE_READY: windowsPath(join(dir, 'ready')),
    }),
    stdio: 'ignore',
  });
  const daemonEnded = new Promise((resolve) => daemon.on('close', resolve));
  assert.ok(await waitFor(join(dir, 'ready')), 'the pipe daemon is up');

  const event = '{"prompt":"hi"}';
  const { result, seen } = await withListener({ status: 500 }, (env) =>
    runHook(['prompt'], {
      env: { ...env, ZOK_DAEMON_PIPE: ` \\\\.\\PIPE\\zok-test-${process.pid} ` },
      input: event,
    }),
  );
  assert.equal(await daemonEnded, 0);
  assert.equal(seen.length, 0, 'TCP is not tried after a pipe answer');
  assert.equal(result.stdout.toString(), reply);
  assert.equal(result.code, 0);

  const raw = readFileSync(record);
  const headEnd = raw.indexOf('\r\n\r\n');
  const [requestLine, ...lines] = raw.subarray(0, headEnd).toString().split('\r\n');
  const headers = Object.fromEntries(
    lines.map((l) => [l.slice(0, l.indexOf(':')).toLowerCase(), l.slice(l.indexOf(':') + 2)]),
  );
  const [method, url] = requestLine.split(' ');
  const body = raw.subarray(headEnd + 4);
  assert.equal(url, '/hook/prompt');
  assert.equal(body.toString(), event);
  assert.ok(isSigned(method, url, headers, body), 'bearer token and signature');
});

// Environments and arguments that only a Windows parent can make: "~XXXX" is one UTF-16 code
// unit, so "~D800" alone is an unpaired surrogate. "daemon": the lock file found leads to the
// listener; "none": no lock file, so the agy reply.
const WINDOWS_ONLY_INPUTS = [
  {
    name: 'a ZOK_DATA_DIR that is not Unicode is passed over',
    set: ['ZOK_DATA_DIR=~D800x', 'LOCALAPPDATA={appdata}'],
    reach: 'daemon',
  },
  {
    name: 'HOME set to the empty value ends the search',
    set: ['HOME=', 'USERPROFILE={profile}'],
    reach: 'none',
  },
  {
    name: 'HOME unset falls through to USERPROFILE',
    set: ['USERPROFILE={profile}'],
    reach: 'daemon',
  },
  {
    name: 'a HOME that is not Unicode counts as unset',
    set: ['HOME=a~DC00', 'USERPROFILE={profile}'],
    reach: 'daemon',
  },
];

// The launcher unsets these first, so each case names all that it sets.
const CLEARED = [
  'ZOK_DAEMON_PORT',
  'ZOK_DAEMON_TOKEN',
  'ZOK_DAEMON_PIPE',
  'ZOK_DAEMON_LOCK',
  'ZOK_DATA_DIR',
  'LOCALAPPDATA',
  'HOME',
  'USERPROFILE',
].map((v) => '-' + v);

async function runLaunched(settings, args) {
  const launcher = join(work, 'launcher.exe');
  if (!existsSync(launcher)) buildHelper('launcher.c', launcher);
  const r = await runWine([launcher, ...CLEARED, ...settings, '--', windowsPath(EXE), ...args]);
  return { ...r, stdout: r.stdout.toString() };
}

for (const c of WINDOWS_ONLY_INPUTS) {
  test(c.name, async () => {
    const home = mkdtempSync(join(work, 'env-'));
    const appdata = join(home, 'appdata');
    const profile = join(home, 'profile');
    const { result } = await withListener({ status: 200, reply: Buffer.from('B') }, (env) => {
      const lock = JSON.stringify({ port: Number(env.ZOK_DAEMON_PORT), token: TOKEN });
      const lockDirs = [appdata, join(profile, '.local', 'share')];
      for (const dir of lockDirs.map((d) => join(d, 'ProjectZOK'))) {
        mkdirSync(dir, { recursive: true });
        writeFileSync(join(dir, 'daemon.lock'), lock);
      }
      const settings = c.set.map((s) =>
        s.replace('{appdata}', windowsPath(appdata)).replace('{profile}', windowsPath(profile)),
      );
      return runLaunched(settings, ['agy-stop']);
    });
    assert.equal(result.stdout, c.reach === 'daemon' ? 'B' : '{}\n');
    assert.equal(result.code, 0);
    assert.equal(result.stderr, '');
  });
}

test('an argument that is not Unicode makes rtkrun refuse the command', async () => {
  const payload = Buffer.from('echo hi').toString('base64');
  const plain = await runLaunched([], ['rtkrun', '--b64', payload, 'x']);
  assert.deepEqual([plain.stdout, plain.code], ['hi\r\n', 0]);
  const broken = await runLaunched([], ['rtkrun', '--b64', payload, 'x~DC00']);
  assert.deepEqual([broken.stdout, broken.code], ['', 2]);
  assert.equal(broken.stderr, '');
});

test('no standard-input handle reads as an empty event', async () => {
  const { result, seen } = await withListener({ status: 200, reply: Buffer.from('B') }, (env) =>
    runLaunched(
      ['+nostdin', `ZOK_DAEMON_PORT=${env.ZOK_DAEMON_PORT}`, `ZOK_DAEMON_TOKEN=${TOKEN}`],
      ['stop'],
    ),
  );
  assert.equal(seen.length, 1);
  assert.ok(seen[0].signed, 'bearer token and signature');
  assert.equal(seen[0].body.toString(), '{}');
  assert.deepEqual([result.stdout, result.code, result.stderr], ['B', 0, '']);
});
