// Shared helpers of the relay's integration tests: running zok-hook, private folders, the
// stand-in daemon and the fake node.
import { spawn } from 'node:child_process';
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
export const FIXTURES = join(HERE, '..', '..', 'fixtures');
export const FAKE_NODE = join(FIXTURES, 'fake_node.sh');
export const STAND_IN = join(FIXTURES, 'stand_in_daemon.mjs');
export const ZOK_HOOK = process.env.ZOK_HOOK_EXE;
if (!ZOK_HOOK) throw new Error('ZOK_HOOK_EXE must name the zok-hook program');

export { startDaemon } from '../../fixtures/stand_in_daemon.mjs';

// A private folder that the test removes when it ends.
export function privateDir(t, prefix = 'zok-hook-') {
  const dir = realpathSync(mkdtempSync(join(tmpdir(), prefix)));
  // A detached fake daemon may still be writing its record while the folder goes.
  t.after(() => rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 50 }));
  return dir;
}

// Only what a test names: no ZOK_DAEMON_*, no HOME, no LOCALAPPDATA from the caller.
export function cleanEnv(extra = {}) {
  const env = { PATH: process.env.PATH ?? '/usr/bin:/bin' };
  for (const [k, v] of Object.entries(extra)) if (v !== undefined) env[k] = v;
  return env;
}

// The environment that points the relay at a running stand-in daemon.
export function daemonEnv(daemon, extra = {}) {
  return cleanEnv({
    ZOK_DAEMON_PORT: String(daemon.port),
    ZOK_DAEMON_TOKEN: daemon.token,
    ...extra,
  });
}

// Runs zok-hook. closeStreams lists standard streams (0, 1, 2) to close before it starts;
// extraFds adds inherited pipes from descriptor 3 on.
export function runRelay(
  args,
  { stdin, env = cleanEnv(), cwd, closeStreams = [], extraFds = 0, program = ZOK_HOOK } = {},
) {
  let command = program;
  let argv = args;
  if (closeStreams.length > 0) {
    const closes = closeStreams.map((fd) => `${fd}>&-`).join(' ');
    command = '/bin/sh';
    argv = ['-c', `exec "$0" "$@" ${closes}`, program, ...args];
  }
  const stdio = ['pipe', 'pipe', 'pipe', ...Array(extraFds).fill('pipe')];
  return new Promise((resolve, reject) => {
    const child = spawn(command, argv, { env, cwd, stdio });
    const out = [];
    const err = [];
    child.stdout.on('data', (c) => out.push(c));
    child.stderr.on('data', (c) => err.push(c));
    child.on('error', reject);
    child.on('close', (code, signal) =>
      resolve({ code, signal, stdout: Buffer.concat(out), stderr: Buffer.concat(err) }),
    );
    child.stdin.on('error', () => {});
    if (stdin === undefined) child.stdin.end();
    else child.stdin.end(stdin);
  });
}

// Every hook-mode run ends the same way, whatever happened.
export function assertHookExit(assert, result) {
  assert.equal(result.signal, null);
  assert.equal(result.code, 0);
  assert.equal(result.stderr.length, 0, `stderr: ${result.stderr}`);
}

// A folder with a lock path for the relay to auto-start from, and the fake node's record folder.
export function autostartFolder(t, settings = {}) {
  const dir = privateDir(t);
  const records = join(dir, 'records');
  mkdirSync(records);
  const text =
    typeof settings === 'string'
      ? settings
      : JSON.stringify({
          enabled: true,
          nodePath: FAKE_NODE,
          daemonCliPath: join(dir, 'cli.ts'),
          ...settings,
        });
  writeFileSync(join(dir, 'autostart.json'), text);
  return { dir, records, stamp: join(dir, '.autostart.stamp'), lock: join(dir, 'daemon.lock') };
}

// The fake node's starts so far, each as { pid, self, args, fds: Map(number -> target) }.
export function fakeNodeStarts(records) {
  return readdirSync(records)
    .filter((name) => name.startsWith('start-'))
    .map((name) => {
      const start = { args: [], fds: new Map() };
      for (const line of readFileSync(join(records, name), 'utf8').split('\n')) {
        const [kind, a, b] = line.split('\t');
        if (kind === 'pid') start.pid = Number(a);
        if (kind === 'self') start.self = a;
        if (kind === 'arg') start.args.push(line.slice(4));
        if (kind === 'fd') start.fds.set(Number(a), b);
      }
      return start;
    });
}

// The relay does not wait for what it starts; poll until the fake node has written its record.
export async function waitForStarts(records, count, limitMs = 20000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const starts = fakeNodeStarts(records);
    if (starts.length >= count || Date.now() > deadline) return starts;
    await new Promise((r) => setTimeout(r, 25));
  }
}

// A folder holding only a copy of the fake node under the given name.
export function fakeNodeIn(dir, name) {
  mkdirSync(dir, { recursive: true });
  const target = join(dir, name);
  copyFileSync(FAKE_NODE, target);
  chmodSync(target, 0o755);
  return target;
}

export function exists(path) {
  return existsSync(path);
}

// A loopback port that nothing listens on: taken from the system, then given back.
export async function closedPort() {
  const { createServer } = await import('node:net');
  const server = createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}
