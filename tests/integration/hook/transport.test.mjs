// The daemon's Unix socket first, then loopback TCP, and how each answer is read.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  assertHookExit,
  autostartFolder,
  cleanEnv,
  daemonEnv,
  exists,
  privateDir,
  runRelay,
  STAND_IN,
  startDaemon,
} from './relay_harness.mjs';

async function daemonWithPipe(t, options = {}) {
  const dir = privateDir(t);
  const daemon = await startDaemon({ pipePath: join(dir, 'daemon.sock'), ...options });
  t.after(() => daemon.close());
  return daemon;
}

// The stand-in as a program prints "ready <port>" once it listens.
function readyLine(child) {
  return new Promise((resolve, reject) => {
    child.stdout.once('data', (d) => resolve(d.toString()));
    child.once('exit', (code) =>
      reject(new Error(`the stand-in ended with ${code} before it was ready`)),
    );
  });
}

function channels(requests) {
  return requests.map((r) => r.channel);
}

test('with a pipe the request goes over it alone', async (t) => {
  const daemon = await daemonWithPipe(t);
  daemon.setBehaviour({ mode: 'answer', status: 200, body: 'via pipe' });
  const r = await runRelay(['pre-tool'], {
    stdin: '{"a":1}',
    env: daemonEnv(daemon, { ZOK_DAEMON_PIPE: daemon.pipePath }),
  });
  assertHookExit(assert, r);
  assert.equal(r.stdout.toString(), 'via pipe');
  assert.deepEqual(channels(daemon.requests), ['pipe']);
  assert.ok(daemon.requests[0].sigOk && daemon.requests[0].tokenOk);
  // The Host line names the TCP port on the pipe too.
  assert.equal(daemon.requests[0].headers.host, `127.0.0.1:${daemon.port}`);
});

test('a pipe answer with a valid status is final, whatever the status', async (t) => {
  const daemon = await daemonWithPipe(t);
  daemon.setBehaviour(
    { mode: 'answer', status: 503, body: 'busy', anyAuth: true },
    { channel: 'pipe' },
  );
  daemon.setBehaviour({ mode: 'answer', status: 200, body: 'tcp' }, { channel: 'tcp' });
  const r = await runRelay(['agy-stop'], {
    env: daemonEnv(daemon, { ZOK_DAEMON_PIPE: daemon.pipePath }),
  });
  assertHookExit(assert, r);
  assert.equal(r.stdout.toString(), '{}\n');
  assert.deepEqual(channels(daemon.requests), ['pipe']);
});

test('an unusable pipe answer falls back to TCP, signed anew', async (t) => {
  const daemon = await daemonWithPipe(t);
  daemon.setBehaviour({ mode: 'answer', status: 200, body: 'tcp answer' }, { channel: 'tcp' });
  const cases = [
    ['garbage then close', { mode: 'garbage' }],
    ['closed without a word', { mode: 'close' }],
    ['an unreadable status line', { mode: 'raw', bytes: 'HTTP/1.1 OK\r\n\r\n' }],
    // The pipe is bounded by the kind's read time-out (1500 ms for reset).
    ['silent', { mode: 'silent' }],
    ['a head that never ends', { mode: 'no-head' }],
  ];
  for (const [name, behaviour] of cases) {
    daemon.setBehaviour(behaviour, { channel: 'pipe' });
    const before = daemon.requests.length;
    const r = await runRelay(['reset'], {
      stdin: '{"n":1}',
      env: daemonEnv(daemon, { ZOK_DAEMON_PIPE: daemon.pipePath }),
    });
    assertHookExit(assert, r);
    assert.equal(r.stdout.toString(), 'tcp answer', name);
    const got = daemon.requests.slice(before);
    assert.deepEqual(channels(got), ['pipe', 'tcp'], name);
    assert.ok(
      got.every((q) => q.sigOk),
      name,
    );
    assert.deepEqual(got[0].body, got[1].body, name);
  }
});

test('a pipe path that is no socket is passed over without touching it', async (t) => {
  const dir = privateDir(t);
  const daemon = await startDaemon();
  t.after(() => daemon.close());
  daemon.setBehaviour({ mode: 'answer', status: 200, body: 'tcp' });
  const file = join(dir, 'not-a-socket');
  writeFileSync(file, 'keep me');
  chmodSync(file, 0o666);
  const before = statSync(file);
  const cases = [file, join(dir, 'missing.sock'), dir, '/dev/null', 'x'.repeat(200)];
  for (const pipe of cases) {
    const r = await runRelay(['stop'], { env: daemonEnv(daemon, { ZOK_DAEMON_PIPE: pipe }) });
    assertHookExit(assert, r);
    assert.equal(r.stdout.toString(), 'tcp', pipe);
  }
  assert.deepEqual(
    channels(daemon.requests),
    cases.map(() => 'tcp'),
  );
  assert.equal(readFileSync(file, 'utf8'), 'keep me');
  assert.equal(statSync(file).mtimeMs, before.mtimeMs);
});

test('how a TCP answer is read', async (t) => {
  const daemon = await startDaemon();
  t.after(() => daemon.close());
  const cases = [
    // Bytes after the announced body are dropped.
    [
      'more than announced',
      { mode: 'raw', bytes: 'HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello123' },
      'hello',
    ],
    [
      'no length, then close',
      { mode: 'raw', bytes: 'HTTP/1.1 200 OK\r\n\r\nuntil the end' },
      'until the end',
    ],
    // Without a length the reading ends at the receive time-out, and what came counts.
    [
      'no length, then held',
      { mode: 'raw', bytes: 'HTTP/1.1 200 OK\r\n\r\nheld open', then: 'hold' },
      'held open',
    ],
    [
      'a bare LF head then CR LF CR LF',
      { mode: 'raw', bytes: 'HTTP/1.1 200 OK\nX-A: 1\r\n\r\nlf head' },
      'lf head',
    ],
    [
      'the first length decides',
      {
        mode: 'raw',
        bytes: 'HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 9\r\n\r\nabcdefghi',
      },
      'abc',
    ],
    [
      'a held connection after a complete length',
      { mode: 'hold', status: 200, body: 'complete' },
      'complete',
    ],
  ];
  for (const [name, behaviour, expected] of cases) {
    daemon.setBehaviour(behaviour);
    const r = await runRelay(['reset'], { env: daemonEnv(daemon) });
    assertHookExit(assert, r);
    assert.equal(r.stdout.toString(), expected, name);
  }
});

test('a TCP answer without a head is a failed send: auto-start, agy reply', async (t) => {
  const daemon = await startDaemon();
  t.after(() => daemon.close());
  const cases = [
    ['garbage', { mode: 'garbage' }],
    ['closed at once', { mode: 'close' }],
    ['silent until the time-out', { mode: 'silent' }],
    ['a head that never ends', { mode: 'no-head' }],
    ['slower than the time-out', { mode: 'answer', status: 200, body: 'late', delay: 4000 }],
  ];
  for (const [name, behaviour] of cases) {
    daemon.setBehaviour(behaviour);
    const folder = autostartFolder(t);
    const env = daemonEnv(daemon, { ZOK_DATA_DIR: folder.dir, FAKE_NODE_RECORD: folder.records });
    const r = await runRelay(['agy-session-start'], { env });
    assertHookExit(assert, r);
    assert.equal(r.stdout.toString(), '{}\n', name);
    assert.equal(exists(folder.stamp), true, name);
  }
  // The event is never sent twice over TCP.
  assert.equal(daemon.requests.length, cases.length);
});

test('a slow answer within the time-out still arrives', async (t) => {
  const daemon = await startDaemon();
  t.after(() => daemon.close());
  daemon.setBehaviour({ mode: 'answer', status: 200, body: 'slow but fine', delay: 300 });
  const r = await runRelay(['prompt'], { env: daemonEnv(daemon) });
  assertHookExit(assert, r);
  assert.equal(r.stdout.toString(), 'slow but fine');
});

test('an answer that arrives a byte at a time is read whole', async (t) => {
  const answer = Buffer.from('HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbyte');
  const server = createServer((socket) => {
    socket.on('error', () => {});
    socket.once('data', async () => {
      for (const b of answer) {
        socket.write(Buffer.from([b]));
        await new Promise((r) => setTimeout(r, 2));
      }
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => new Promise((r) => server.close(r)));
  server.on('connection', (s) => t.after(() => s.destroy()));
  const env = cleanEnv({
    ZOK_DAEMON_PORT: String(server.address().port),
    ZOK_DAEMON_TOKEN: 'k'.repeat(16),
  });
  const r = await runRelay(['stop'], { env });
  assertHookExit(assert, r);
  assert.equal(r.stdout.toString(), 'byte');
});

test('the lock file names the pipe for the relay', async (t) => {
  const dir = privateDir(t);
  const daemon = await startDaemon({
    pipePath: join(dir, 'd.sock'),
    lockPath: join(dir, 'daemon.lock'),
  });
  t.after(() => daemon.close());
  daemon.setBehaviour({ mode: 'answer', status: 200, body: 'pipe from lock' });
  const r = await runRelay(['post-tool'], { env: cleanEnv({ ZOK_DATA_DIR: dir }) });
  assertHookExit(assert, r);
  assert.equal(r.stdout.toString(), 'pipe from lock');
  assert.deepEqual(channels(daemon.requests), ['pipe']);
});

test('an over-large standard input is dropped: nothing sent, nothing written', async (t) => {
  const daemon = await startDaemon();
  t.after(() => daemon.close());
  const folder = autostartFolder(t);
  const env = daemonEnv(daemon, { ZOK_DATA_DIR: folder.dir, FAKE_NODE_RECORD: folder.records });
  const r = await runRelay(['agy-stop'], { stdin: Buffer.alloc(64 * 1024 * 1024 + 1, 0x20), env });
  assertHookExit(assert, r);
  assert.equal(r.stdout.length, 0);
  assert.equal(daemon.requests.length, 0);
  assert.equal(exists(folder.stamp), false);
});

test('an over-large answer is dropped: nothing written, no auto-start', async (t) => {
  const daemon = await startDaemon();
  t.after(() => daemon.close());
  daemon.setBehaviour({
    mode: 'answer',
    status: 200,
    body: Buffer.alloc(64 * 1024 * 1024 + 1, 0x61),
  });
  const folder = autostartFolder(t);
  const env = daemonEnv(daemon, { ZOK_DATA_DIR: folder.dir, FAKE_NODE_RECORD: folder.records });
  const r = await runRelay(['agy-stop'], { env });
  assertHookExit(assert, r);
  assert.equal(r.stdout.length, 0);
  assert.equal(exists(folder.stamp), false);
});

test('the stand-in as a program: ready line, lock file, record file', async (t) => {
  const dir = privateDir(t);
  const [lock, pipe, record] = ['daemon.lock', 'd.sock', 'requests.jsonl'].map((n) => join(dir, n));
  const child = spawn(
    process.execPath,
    [STAND_IN, '--lock', lock, '--pipe', pipe, '--record', record, '--mode', 'empty'],
    {
      stdio: ['ignore', 'pipe', 'inherit'],
    },
  );
  t.after(() => child.kill());
  const line = await readyLine(child);
  const port = Number(/^ready (\d+)\n$/.exec(line)[1]);
  const saved = JSON.parse(readFileSync(lock, 'utf8'));
  assert.equal(saved.port, port);
  assert.equal(saved.pipePath, pipe);
  assert.ok(saved.token.length >= 16);
  const r = await runRelay(['agy-stop'], { env: cleanEnv({ ZOK_DATA_DIR: dir }) });
  assertHookExit(assert, r);
  assert.equal(r.stdout.toString(), '{}\n');
  const [entry] = readFileSync(record, 'utf8')
    .trim()
    .split('\n')
    .map((l) => JSON.parse(l));
  assert.equal(entry.channel, 'pipe');
  assert.equal(entry.path, '/hook/agy/stop');
  assert.ok(entry.tokenOk && entry.sigOk);
});

// A socket served by another user must not get our token: only testable as root.
const setpriv = spawnSync('sh', ['-c', 'command -v setpriv'], { encoding: 'utf8' }).stdout.trim();
const asRoot = process.getuid?.() === 0 && setpriv !== '';
test(
  'a pipe served by another user is refused',
  { skip: !asRoot && 'needs root and setpriv' },
  async (t) => {
    const dir = privateDir(t);
    const shared = join(dir, 'shared');
    mkdirSync(shared);
    chmodSync(dir, 0o755);
    chmodSync(shared, 0o777);
    const [lock, pipe, record] = ['daemon.lock', 'd.sock', 'requests.jsonl'].map((n) =>
      join(shared, n),
    );
    // The other user may not reach the checkout; a copy beside its files it can always read.
    const script = join(shared, 'stand_in_daemon.mjs');
    copyFileSync(STAND_IN, script);
    chmodSync(script, 0o644);
    const args = ['--reuid=65534', '--regid=65534', '--clear-groups', process.execPath, script];
    const child = spawn(
      setpriv,
      [...args, '--lock', lock, '--pipe', pipe, '--record', record, '--mode', 'empty'],
      {
        stdio: ['ignore', 'pipe', 'inherit'],
      },
    );
    t.after(() => child.kill());
    // A temp folder the other user cannot reach leaves nothing to test.
    const line = await readyLine(child).catch(() => null);
    if (line === null) return t.skip('the other user cannot run the stand-in here');
    assert.match(line, /^ready \d+\n$/);
    const r = await runRelay(['stop'], { env: cleanEnv({ ZOK_DATA_DIR: shared }) });
    assertHookExit(assert, r);
    const entries = readFileSync(record, 'utf8')
      .trim()
      .split('\n')
      .map((l) => JSON.parse(l));
    assert.deepEqual(
      entries.map((e) => e.channel),
      ['tcp'],
    );
  },
);
