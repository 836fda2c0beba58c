// Hook mode end to end: which kinds are taken, what reaches the daemon, and what the agent sees.
import assert from 'node:assert/strict';
import { createHash, createHmac } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  assertHookExit,
  autostartFolder,
  cleanEnv,
  closedPort,
  daemonEnv,
  exists,
  privateDir,
  runRelay,
  startDaemon,
} from './relay_harness.mjs';

const HOOK_KINDS = [
  ['prompt', '/hook/prompt'],
  ['pre-tool', '/hook/pre-tool'],
  ['post-tool', '/hook/post-tool'],
  ['stop', '/hook/stop'],
  ['reset', '/hook/reset'],
  ['agy-session-start', '/hook/agy/session-start'],
  ['agy-pre-invocation', '/hook/agy/pre-invocation'],
  ['agy-pre-tool', '/hook/agy/pre-tool'],
  ['agy-post-tool', '/hook/agy/post-tool'],
  ['agy-stop', '/hook/agy/stop'],
];
const AGY_REPLY = Buffer.from('{}\n');
const NOTHING = Buffer.alloc(0);

async function daemonFor(t, options) {
  const daemon = await startDaemon(options);
  t.after(() => daemon.close());
  return daemon;
}

test('every kind posts to its path and hands back the 200 body byte for byte', async (t) => {
  const daemon = await daemonFor(t);
  // No line feed and bytes that are not UTF-8: passed on untouched.
  const answer = Buffer.from([0x7b, 0x22, 0x78, 0x22, 0x3a, 0xff, 0x00, 0x7d]);
  daemon.setBehaviour({ mode: 'answer', status: 200, body: answer });
  for (const [kind, path] of HOOK_KINDS) {
    const event = Buffer.from(`{"kind":"${kind}"}`);
    const before = daemon.requests.length;
    const r = await runRelay([kind], { stdin: event, env: daemonEnv(daemon) });
    assertHookExit(assert, r);
    assert.deepEqual(r.stdout, answer, kind);
    const got = daemon.requests.slice(before);
    assert.equal(got.length, 1, kind);
    assert.equal(got[0].path, path);
    assert.equal(got[0].channel, 'tcp');
    assert.ok(got[0].tokenOk && got[0].sigOk, kind);
    assert.deepEqual(got[0].body, event);
  }
});

test('answers that say nothing give nothing, or the agy reply, and never an auto-start', async (t) => {
  const daemon = await daemonFor(t);
  const folder = autostartFolder(t);
  const env = daemonEnv(daemon, { ZOK_DATA_DIR: folder.dir, FAKE_NODE_RECORD: folder.records });
  const cases = [
    ['200 with an empty body', { mode: 'answer', status: 200, body: '' }],
    ['204', { mode: 'answer', status: 204, body: '' }],
    ['404 with a body', { mode: 'answer', status: 404, body: '{"x":1}', anyAuth: true }],
    ['500 with a body', { mode: 'answer', status: 500, body: '{"x":1}', anyAuth: true }],
    [
      '401 for a wrong token',
      { mode: 'answer', status: 200, body: '{"x":1}' },
      { ZOK_DAEMON_TOKEN: 'w'.repeat(32) },
    ],
    [
      'an unreadable status line',
      { mode: 'raw', bytes: 'HTTP/1.1 2OO OK\r\nContent-Length: 7\r\n\r\n{"x":1}' },
    ],
    ['a head only', { mode: 'raw', bytes: '\r\n\r\n' }],
    [
      'a body shorter than its length, then close',
      { mode: 'short', status: 200, body: '{"x":1}', contentLength: 99, then: 'close' },
    ],
    [
      'a body shorter than its length, then held',
      { mode: 'short', status: 200, body: '{"x":1}', contentLength: 99, then: 'hold' },
    ],
  ];
  for (const [name, behaviour, envExtra] of cases) {
    daemon.setBehaviour(behaviour);
    for (const kind of ['reset', 'agy-session-start']) {
      const r = await runRelay([kind], { stdin: '{}', env: { ...env, ...envExtra } });
      assertHookExit(assert, r);
      assert.deepEqual(r.stdout, kind.startsWith('agy-') ? AGY_REPLY : NOTHING, `${name}, ${kind}`);
    }
  }
  assert.equal(exists(folder.stamp), false, 'an answer never leads to an auto-start');
});

test('an exit-code header changes nothing in hook mode', async (t) => {
  const daemon = await daemonFor(t);
  for (const value of ['3', '-1', '255']) {
    daemon.setBehaviour({
      mode: 'answer',
      status: 200,
      body: 'out',
      headers: { 'x-zok-exit-code': value },
    });
    const r = await runRelay(['stop'], { env: daemonEnv(daemon) });
    assertHookExit(assert, r);
    assert.equal(r.stdout.toString(), 'out');
  }
});

test('arguments that are no hook kind end the run before anything is contacted', async (t) => {
  const daemon = await daemonFor(t);
  const folder = autostartFolder(t);
  const env = daemonEnv(daemon, { ZOK_DATA_DIR: folder.dir, FAKE_NODE_RECORD: folder.records });
  const cases = [
    [],
    ['PRE-TOOL'],
    ['pre-tool '],
    ['Prompt'],
    ['pre'],
    ['agy-'],
    ['agy-unknown'],
    ['rtkrunx'],
    [''],
  ];
  for (const args of cases) {
    const r = await runRelay(args, { stdin: '{"a":1}', env });
    assertHookExit(assert, r);
    assert.deepEqual(r.stdout, NOTHING, JSON.stringify(args));
  }
  assert.equal(daemon.requests.length, 0);
  assert.equal(exists(folder.stamp), false);
});

test('arguments after a known kind are ignored', async (t) => {
  const daemon = await daemonFor(t);
  daemon.setBehaviour({ mode: 'answer', status: 200, body: 'ok' });
  const r = await runRelay(['pre-tool', 'stop', '--b64', 'x'], {
    stdin: '{"e":2}',
    env: daemonEnv(daemon),
  });
  assertHookExit(assert, r);
  assert.equal(r.stdout.toString(), 'ok');
  assert.equal(daemon.requests.length, 1);
  assert.equal(daemon.requests[0].path, '/hook/pre-tool');
});

test('the event is sent as read, and an empty one as {}', async (t) => {
  const daemon = await daemonFor(t);
  const cases = [
    ['empty', Buffer.alloc(0), Buffer.from('{}')],
    ['a line feed', Buffer.from('\n'), Buffer.from('\n')],
    ['not JSON', Buffer.from('not json at all'), Buffer.from('not json at all')],
    [
      'binary',
      Buffer.from([0, 13, 10, 13, 10, 0xfe, 0xff]),
      Buffer.from([0, 13, 10, 13, 10, 0xfe, 0xff]),
    ],
  ];
  for (const [name, stdin, sent] of cases) {
    const before = daemon.requests.length;
    const r = await runRelay(['post-tool'], { stdin, env: daemonEnv(daemon) });
    assertHookExit(assert, r);
    const [req] = daemon.requests.slice(before);
    assert.deepEqual(req.body, sent, name);
    assert.equal(req.headers['content-length'], String(sent.length), name);
    assert.ok(req.sigOk, name);
  }
});

test('the request head is exactly the fixed lines in their order', async (t) => {
  const daemon = await daemonFor(t);
  const started = Date.now();
  const r = await runRelay(['prompt'], { stdin: '{"p":"안녕"}', env: daemonEnv(daemon) });
  assertHookExit(assert, r);
  const [req] = daemon.requests;
  const [ts, nonce, sig] = [
    req.headers['x-zok-ts'],
    req.headers['x-zok-nonce'],
    req.headers['x-zok-sig'],
  ];
  assert.deepEqual(req.headLines, [
    'POST /hook/prompt HTTP/1.1',
    `Host: 127.0.0.1:${daemon.port}`,
    `Authorization: Bearer ${daemon.token}`,
    `X-ZOK-Ts: ${ts}`,
    `X-ZOK-Nonce: ${nonce}`,
    `X-ZOK-Sig: ${sig}`,
    'Content-Type: application/json',
    `Content-Length: ${req.body.length}`,
    'Connection: close',
  ]);
  assert.ok(Number(ts) >= started - 1000 && Number(ts) <= Date.now() + 1000);
  assert.match(nonce, /^[0-9a-f]{24}$/);
  const digest = createHash('sha256').update(req.body).digest('hex');
  const want = createHmac('sha256', daemon.token)
    .update(`POST\n/hook/prompt\n${ts}\n${nonce}\n${digest}`)
    .digest('hex');
  assert.equal(sig, want);
});

test('tokens of every length and script sign correctly', async (t) => {
  const tokens = ['a'.repeat(16), 'b'.repeat(64), 'c'.repeat(65), 'd'.repeat(200), 'ㄱㄴㄷㄹㅁㅂ'];
  for (const token of tokens) {
    const daemon = await daemonFor(t, { token });
    daemon.setBehaviour({ mode: 'answer', status: 200, body: 'signed' });
    const r = await runRelay(['stop'], { env: daemonEnv(daemon) });
    assertHookExit(assert, r);
    assert.equal(r.stdout.toString(), 'signed', `token of ${Buffer.byteLength(token)} bytes`);
    assert.ok(daemon.requests[0].tokenOk && daemon.requests[0].sigOk);
  }
});

test('the lock file names the daemon when the environment does not', async (t) => {
  const dir = privateDir(t);
  const daemon = await daemonFor(t, { lockPath: join(dir, 'daemon.lock') });
  daemon.setBehaviour({ mode: 'answer', status: 200, body: 'from lock' });
  // An environment port without a token is not an endpoint: the lock file decides alone.
  const env = cleanEnv({ ZOK_DATA_DIR: dir, ZOK_DAEMON_PORT: '1' });
  const r = await runRelay(['stop'], { env });
  assertHookExit(assert, r);
  assert.equal(r.stdout.toString(), 'from lock');
  assert.equal(JSON.parse(readFileSync(join(dir, 'daemon.lock'), 'utf8')).port, daemon.port);
});

test('no endpoint: an auto-start attempt, then the agy reply for the agy kinds only', async (t) => {
  const cases = [
    ['agy-stop', AGY_REPLY],
    ['stop', NOTHING],
  ];
  for (const [kind, expected] of cases) {
    const folder = autostartFolder(t);
    const r = await runRelay([kind], {
      stdin: '{}',
      env: cleanEnv({ ZOK_DATA_DIR: folder.dir, FAKE_NODE_RECORD: folder.records }),
    });
    assertHookExit(assert, r);
    assert.deepEqual(r.stdout, expected, kind);
    assert.equal(readFileSync(folder.stamp, 'utf8'), '1', kind);
  }
});

test('an unreachable daemon: an auto-start attempt, then the agy reply', async (t) => {
  const port = await closedPort();
  for (const [kind, expected] of [
    ['agy-pre-tool', AGY_REPLY],
    ['pre-tool', NOTHING],
  ]) {
    const folder = autostartFolder(t);
    const env = cleanEnv({
      ZOK_DAEMON_PORT: String(port),
      ZOK_DAEMON_TOKEN: 't'.repeat(20),
      ZOK_DATA_DIR: folder.dir,
      FAKE_NODE_RECORD: folder.records,
    });
    const r = await runRelay([kind], { stdin: '{}', env });
    assertHookExit(assert, r);
    assert.deepEqual(r.stdout, expected, kind);
    assert.equal(readFileSync(folder.stamp, 'utf8'), '1', kind);
  }
});

test('closed standard streams at start do not upset the relay', async (t) => {
  const daemon = await daemonFor(t);
  daemon.setBehaviour({ mode: 'answer', status: 200, body: 'answer' });
  const cases = [
    // A closed standard input reads as an empty event.
    [[0], 'answer', Buffer.from('{}')],
    [[1], '', Buffer.from('{"e":1}')],
    [[2], 'answer', Buffer.from('{"e":1}')],
    [[0, 1, 2], '', Buffer.from('{}')],
  ];
  for (const [closed, stdout, sent] of cases) {
    const before = daemon.requests.length;
    const r = await runRelay(['agy-pre-tool'], {
      stdin: '{"e":1}',
      env: daemonEnv(daemon),
      closeStreams: closed,
    });
    assertHookExit(assert, r);
    assert.equal(r.stdout.toString(), stdout, `closed ${closed}`);
    const got = daemon.requests.slice(before);
    assert.equal(got.length, 1, `closed ${closed}`);
    assert.deepEqual(got[0].body, sent, `closed ${closed}`);
  }
});
