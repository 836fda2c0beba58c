// rtkrun: the command goes to the daemon, or runs here through /bin/sh, and never both.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  autostartFolder,
  cleanEnv,
  closedPort,
  daemonEnv,
  exists,
  privateDir,
  runRelay,
  startDaemon,
} from './relay_harness.mjs';

const b64 = (text) => Buffer.from(text).toString('base64');

async function daemonFor(t, options) {
  const daemon = await startDaemon(options);
  t.after(() => daemon.close());
  return daemon;
}

// A command that leaves a mark, so a run that must not happen shows itself.
function markingCommand(dir, output = 'ran here', code = 7) {
  const mark = join(dir, 'mark');
  return { mark, command: `touch '${mark}'; printf '%s' '${output}'; exit ${code}` };
}

function assertQuiet(result) {
  assert.equal(result.signal, null);
  assert.equal(result.stderr.length, 0, `stderr: ${result.stderr}`);
}

test('a 200 from the daemon is the outcome: its body and its exit code, nothing run here', async (t) => {
  const dir = privateDir(t);
  const daemon = await daemonFor(t);
  const { mark, command } = markingCommand(dir);
  const cases = [
    ['body, no exit code', { body: 'daemon ran it' }, 'daemon ran it', 0],
    ['body and exit code 3', { body: 'three', headers: { 'x-zok-exit-code': '3' } }, 'three', 3],
    ['empty body and exit code 9', { body: '', headers: { 'x-zok-exit-code': '9' } }, '', 9],
    [
      'a negative exit code',
      { body: 'neg', headers: { 'x-zok-exit-code': '-1' } },
      'neg',
      -1 & 0xff,
    ],
    [
      'a held connection after the body',
      { mode: 'hold', body: 'held', headers: { 'x-zok-exit-code': '4' } },
      'held',
      4,
    ],
  ];
  for (const [name, behaviour, stdout, code] of cases) {
    daemon.setBehaviour({ mode: 'answer', status: 200, ...behaviour });
    const r = await runRelay(['rtkrun', '--b64', b64(command)], {
      env: daemonEnv(daemon),
      cwd: dir,
    });
    assertQuiet(r);
    assert.equal(r.code, code, name);
    assert.equal(r.stdout.toString(), stdout, name);
  }
  assert.equal(exists(mark), false);
  assert.ok(
    daemon.requests.every((q) => q.path === '/hook/rtkrun' && q.sigOk && q.channel === 'tcp'),
  );
});

test('the request body carries the trimmed payload and the current folder', async (t) => {
  const base = privateDir(t);
  const cwd = join(base, 'a "quoted" \\ folder\twith\u0001control');
  mkdirSync(cwd);
  const daemon = await daemonFor(t);
  daemon.setBehaviour({ mode: 'answer', status: 200, body: '' });
  const r = await runRelay(['rtkrun', '--b64', ` \u3000${b64('echo hi')}\n `], {
    env: daemonEnv(daemon),
    cwd,
  });
  assertQuiet(r);
  assert.equal(r.code, 0);
  const body = daemon.requests[0].body.toString('utf8');
  assert.deepEqual(JSON.parse(body), { b64: b64('echo hi'), cwd });
  assert.ok(body.startsWith('{"b64":"'));
  // Control characters are escaped by code, never dropped.
  assert.ok(
    body.includes('\\u0001') &&
      body.includes('\\t') &&
      body.includes('\\"') &&
      body.includes('\\\\'),
  );
});

test('a local run when no daemon takes the command', async (t) => {
  const dir = privateDir(t);
  const daemon = await daemonFor(t);
  const closed = await closedPort();
  const cases = [
    ['no endpoint', () => cleanEnv()],
    [
      'nothing listening',
      () => cleanEnv({ ZOK_DAEMON_PORT: String(closed), ZOK_DAEMON_TOKEN: 'q'.repeat(16) }),
    ],
    [
      '404',
      () => (
        daemon.setBehaviour({ mode: 'answer', status: 404, body: 'no', anyAuth: true }),
        daemonEnv(daemon)
      ),
    ],
    [
      '500',
      () => (
        daemon.setBehaviour({ mode: 'answer', status: 500, body: 'no', anyAuth: true }),
        daemonEnv(daemon)
      ),
    ],
    [
      '401 for a wrong token',
      () => (daemon.resetBehaviours(), daemonEnv(daemon, { ZOK_DAEMON_TOKEN: 'x'.repeat(20) })),
    ],
  ];
  for (const [name, makeEnv] of cases) {
    const r = await runRelay(['rtkrun', '--b64', b64(`printf '%s' "local:$PWD"; exit 7`)], {
      env: makeEnv(),
      cwd: dir,
    });
    assertQuiet(r);
    assert.equal(r.code, 7, name);
    assert.equal(r.stdout.toString(), `local:${dir}`, name);
  }
});

test('once the daemon took the command, an unusable answer is exit 1 and nothing else', async (t) => {
  const dir = privateDir(t);
  const daemon = await daemonFor(t, { pipePath: join(dir, 'd.sock') });
  const { mark, command } = markingCommand(dir);
  const cases = [
    ['TCP: garbage', { mode: 'garbage' }, {}, ['tcp']],
    ['TCP: closed at once', { mode: 'close' }, {}, ['tcp']],
    ['TCP: status 0', { mode: 'raw', bytes: 'HTTP/1.1 x\r\n\r\nbody' }, {}, ['tcp']],
    [
      'pipe: garbage, no TCP retry',
      { mode: 'garbage' },
      { ZOK_DAEMON_PIPE: daemon.pipePath },
      ['pipe'],
    ],
    [
      'pipe: status 0, no TCP retry',
      { mode: 'raw', bytes: '\r\n\r\n' },
      { ZOK_DAEMON_PIPE: daemon.pipePath },
      ['pipe'],
    ],
  ];
  for (const [name, behaviour, extra, channels] of cases) {
    daemon.setBehaviour(behaviour);
    const before = daemon.requests.length;
    const r = await runRelay(['rtkrun', '--b64', b64(command)], {
      env: daemonEnv(daemon, extra),
      cwd: dir,
    });
    assertQuiet(r);
    assert.equal(r.code, 1, name);
    assert.equal(r.stdout.length, 0, name);
    assert.deepEqual(
      daemon.requests.slice(before).map((q) => q.channel),
      channels,
      name,
    );
  }
  assert.equal(exists(mark), false);
});

test('a valid refusal on the pipe runs the command here, without a TCP retry', async (t) => {
  const dir = privateDir(t);
  const daemon = await daemonFor(t, { pipePath: join(dir, 'd.sock') });
  daemon.setBehaviour({ mode: 'answer', status: 500, body: 'no', anyAuth: true });
  const env = daemonEnv(daemon, { ZOK_DAEMON_PIPE: daemon.pipePath });
  const r = await runRelay(['rtkrun', '--b64', b64('printf local')], { env });
  assertQuiet(r);
  assert.equal(r.code, 0);
  assert.equal(r.stdout.toString(), 'local');
  assert.deepEqual(
    daemon.requests.map((q) => q.channel),
    ['pipe'],
  );
});

test('bad arguments and payloads give 2 and run nothing', async (t) => {
  const dir = privateDir(t);
  const folder = autostartFolder(t);
  const env = cleanEnv({ ZOK_DATA_DIR: folder.dir, FAKE_NODE_RECORD: folder.records });
  const { mark, command } = markingCommand(dir);
  const good = b64(command);
  const cases = [
    ['nothing after rtkrun', ['rtkrun']],
    ['no payload', ['rtkrun', '--b64']],
    ['--B64', ['rtkrun', '--B64', good]],
    ['an empty payload', ['rtkrun', '--b64', '']],
    ['a blank payload', ['rtkrun', '--b64', '   ']],
    ['a tab inside', ['rtkrun', '--b64', `${good.slice(0, 4)}\t${good.slice(4)}`]],
    ['a character outside both alphabets', ['rtkrun', '--b64', `${good}*`]],
    ['a single character', ['rtkrun', '--b64', 'Z']],
    [
      'not UTF-8 once decoded',
      ['rtkrun', '--b64', Buffer.from([0x65, 0xff, 0x66]).toString('base64')],
    ],
    ['blank once decoded', ['rtkrun', '--b64', b64(' \n\t ')]],
  ];
  for (const [name, args] of cases) {
    const r = await runRelay(args, { env, cwd: dir });
    assertQuiet(r);
    assert.equal(r.code, 2, name);
    assert.equal(r.stdout.length, 0, name);
  }
  assert.equal(exists(mark), false);
  // rtkrun never starts the daemon.
  assert.equal(exists(folder.stamp), false);
});

test('lenient decoding and the command as written', async (t) => {
  const dir = privateDir(t);
  const text = '~~~???>>>';
  const mixed = b64(`printf '%s' '${text}'`).replace(/\+/g, '-').replace(/\//g, '_');
  assert.match(mixed, /[-_]/, 'the case must use the URL-safe letters');
  const spread = (p) => `${p.slice(0, 5)}=\n${p.slice(5, 9)}\r ${p.slice(9)}`;
  const cases = [
    [
      'RTKRUN in capitals, further arguments ignored',
      ['RtKrUn', '--b64', b64('printf ok'), 'extra'],
      'ok',
      0,
    ],
    ['URL-safe letters mixed in', ['rtkrun', '--b64', mixed], text, 0],
    [
      '=, LF, CR and blanks skipped anywhere',
      ['rtkrun', '--b64', spread(b64('printf spread; exit 5'))],
      'spread',
      5,
    ],
    [
      'double quotes pass unchanged',
      ['rtkrun', '--b64', b64('printf "%s" "a \\"b\\" c"')],
      'a "b" c',
      0,
    ],
    [
      'leading and trailing line breaks kept',
      ['rtkrun', '--b64', b64('\n printf edge \n')],
      'edge',
      0,
    ],
    ["standard input is the command's", ['rtkrun', '--b64', b64('cat')], 'from stdin', 0],
    ['the exit code passes through', ['rtkrun', '--b64', b64('exit 201')], '', 201],
    ['a NUL cannot be run', ['rtkrun', '--b64', b64('printf a\0b')], '', 1],
  ];
  for (const [name, args, stdout, code] of cases) {
    const r = await runRelay(args, { env: cleanEnv(), cwd: dir, stdin: 'from stdin' });
    assertQuiet(r);
    assert.equal(r.stdout.toString(), stdout, name);
    assert.equal(r.code, code, name);
  }
});

test('a blank payload reaches the daemon as an empty b64', async (t) => {
  const daemon = await daemonFor(t);
  daemon.setBehaviour({ mode: 'answer', status: 404, body: '', anyAuth: true });
  const r = await runRelay(['rtkrun', '--b64', ' \u3000 '], { env: daemonEnv(daemon) });
  assertQuiet(r);
  assert.equal(r.code, 2);
  assert.equal(JSON.parse(daemon.requests[0].body.toString()).b64, '');
});
