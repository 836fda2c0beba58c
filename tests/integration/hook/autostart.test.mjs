// Auto-start of the daemon through the program "autostart.json" names, and its throttle stamp.
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  assertHookExit,
  autostartFolder,
  cleanEnv,
  closedPort,
  exists,
  FAKE_NODE,
  fakeNodeIn,
  fakeNodeStarts,
  privateDir,
  runRelay,
  waitForStarts,
  ZOK_HOOK,
} from './relay_harness.mjs';

// Absence can only be seen by giving a start that should not happen the time to show itself.
const GRACE_MS = 400;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function envFor(folder, extra = {}) {
  return cleanEnv({ ZOK_DATA_DIR: folder.dir, FAKE_NODE_RECORD: folder.records, ...extra });
}

test('the daemon is started with its command line and nothing but /dev/null', async (t) => {
  const folder = autostartFolder(t);
  // Descriptors 3 and 4 are inherited pipes of the relay: the daemon must not get them.
  const r = await runRelay(['stop'], { stdin: '{}', env: envFor(folder), extraFds: 2 });
  assertHookExit(assert, r);
  const [start] = await waitForStarts(folder.records, 1);
  assert.ok(start, 'the fake node was started');
  assert.deepEqual(start.args, [
    '--experimental-strip-types',
    join(folder.dir, 'cli.ts'),
    '--lock',
    folder.lock,
  ]);
  for (const fd of [0, 1, 2]) assert.equal(start.fds.get(fd), '/dev/null', `fd ${fd}`);
  // The shell running the fake keeps its own script open; nothing else may be there.
  const others = [...start.fds].filter(([fd, target]) => fd > 2 && target !== FAKE_NODE);
  assert.deepEqual(others, []);
  assert.equal(readFileSync(folder.stamp, 'utf8'), '1');
});

test('paths with spaces and escapes reach the program as single arguments', async (t) => {
  const folder = autostartFolder(t);
  const node = fakeNodeIn(join(folder.dir, 'node dir'), 'node program');
  const cli = join(folder.dir, 'cli dir', 'cli.ts');
  const escaped = (p) => p.replaceAll('/', '\\/');
  writeFileSync(
    join(folder.dir, 'autostart.json'),
    `{"enabled":true,"nodePath":"${escaped(node)}","daemonCliPath":"${escaped(cli)}"}`,
  );
  const r = await runRelay(['agy-stop'], { env: envFor(folder) });
  assertHookExit(assert, r);
  assert.equal(r.stdout.toString(), '{}\n');
  const [start] = await waitForStarts(folder.records, 1);
  assert.equal(start.self, node);
  assert.deepEqual(start.args, ['--experimental-strip-types', cli, '--lock', folder.lock]);
});

test('settings that switch the attempt off, or leave it on', async (t) => {
  const node = JSON.stringify(FAKE_NODE);
  const cases = [
    ['enabled:false', `{"enabled":false,"nodePath":${node},"daemonCliPath":"c"}`, false],
    ['enabled: false', `{"enabled": false,"nodePath":${node},"daemonCliPath":"c"}`, false],
    [
      'nested enabled:false',
      `{"x":{"enabled":false},"nodePath":${node},"daemonCliPath":"c"}`,
      false,
    ],
    ['empty nodePath', `{"nodePath":"","daemonCliPath":"c"}`, false],
    ['numeric nodePath', `{"nodePath":1,"daemonCliPath":"c"}`, false],
    ['no daemonCliPath', `{"nodePath":${node}}`, false],
    ['empty daemonCliPath', `{"nodePath":${node},"daemonCliPath":""}`, false],
    ['not UTF-8', Buffer.from(`{"nodePath":${node},"daemonCliPath":"c\xff"}`, 'latin1'), false],
    [
      'a space before the colon',
      `{"enabled" : false,"nodePath":${node},"daemonCliPath":"c"}`,
      true,
    ],
    [
      'two spaces after the colon',
      `{"enabled":  false,"nodePath":${node},"daemonCliPath":"c"}`,
      true,
    ],
    ['false as a string', `{"enabled":"false","nodePath":${node},"daemonCliPath":"c"}`, true],
    ['enabled 0', `{"enabled":0,"nodePath":${node},"daemonCliPath":"c"}`, true],
    ['no enabled', `{"nodePath":${node},"daemonCliPath":"c"}`, true],
  ];
  for (const [name, text, starts] of cases) {
    const folder = autostartFolder(t);
    writeFileSync(join(folder.dir, 'autostart.json'), text);
    const r = await runRelay(['stop'], { env: envFor(folder) });
    assertHookExit(assert, r);
    assert.equal(exists(folder.stamp), starts, name);
    if (starts) assert.equal((await waitForStarts(folder.records, 1)).length, 1, name);
  }
  const missing = autostartFolder(t);
  const none = await runRelay(['stop'], {
    env: envFor(missing, { ZOK_DATA_DIR: join(missing.dir, 'elsewhere') }),
  });
  assertHookExit(assert, none);
  assert.equal(exists(join(missing.dir, 'elsewhere', '.autostart.stamp')), false);
});

test('the stamp holds starts back for ten seconds', async (t) => {
  const now = Date.now() / 1000;
  const cases = [
    ['written 5 s ago', now - 5, false],
    ['written 11 s ago', now - 11, true],
    ['written an hour ago', now - 3600, true],
    ['in the future', now + 3600, true],
  ];
  for (const [name, time, starts] of cases) {
    const folder = autostartFolder(t);
    writeFileSync(folder.stamp, '1');
    utimesSync(folder.stamp, time, time);
    const before = statSync(folder.stamp).mtimeMs;
    const r = await runRelay(['stop'], { env: envFor(folder) });
    assertHookExit(assert, r);
    assert.equal(statSync(folder.stamp).mtimeMs !== before, starts, name);
    if (starts) assert.ok(Math.abs(statSync(folder.stamp).mtimeMs - Date.now()) < 60000, name);
    const seen = starts
      ? await waitForStarts(folder.records, 1)
      : (await sleep(GRACE_MS), fakeNodeStarts(folder.records));
    assert.equal(seen.length, starts ? 1 : 0, name);
  }
});

test('a burst of failing events starts the daemon once, then the stamp holds', async (t) => {
  const folder = autostartFolder(t);
  const first = await runRelay(['stop'], { env: envFor(folder) });
  assertHookExit(assert, first);
  await waitForStarts(folder.records, 1);
  const stamped = statSync(folder.stamp).mtimeMs;
  for (let i = 0; i < 5; ++i)
    assertHookExit(assert, await runRelay(['agy-stop'], { env: envFor(folder) }));
  await sleep(GRACE_MS);
  assert.equal(fakeNodeStarts(folder.records).length, 1);
  assert.equal(statSync(folder.stamp).mtimeMs, stamped);
});

test('a program that cannot be started still rewrites the stamp, and nothing is reported', async (t) => {
  const folder = autostartFolder(t, { nodePath: join(privateDir(t), 'no-such-node') });
  const r = await runRelay(['agy-stop'], { env: envFor(folder) });
  assertHookExit(assert, r);
  assert.equal(r.stdout.toString(), '{}\n');
  assert.equal(exists(folder.stamp), true);
});

test('a bare program name is searched in the relay folder and on PATH, never in the current one', async (t) => {
  const name = 'fake-node-program';
  const onPath = privateDir(t);
  fakeNodeIn(onPath, name);
  const relayDir = privateDir(t);
  const relayCopy = join(relayDir, 'zok-hook');
  copyFileSync(ZOK_HOOK, relayCopy);
  fakeNodeIn(relayDir, name);
  const cases = [
    ['on PATH', { PATH: `${onPath}:/usr/bin:/bin` }, ZOK_HOOK, true],
    ['beside the relay', {}, relayCopy, true],
    ['only in the current folder', {}, ZOK_HOOK, false],
    [
      'only in the current folder, with an empty PATH entry',
      { PATH: ':/usr/bin:/bin:.' },
      ZOK_HOOK,
      false,
    ],
  ];
  for (const [label, env, program, starts] of cases) {
    const folder = autostartFolder(t, { nodePath: name });
    fakeNodeIn(folder.dir, name);
    const r = await runRelay(['stop'], { env: envFor(folder, env), cwd: folder.dir, program });
    assertHookExit(assert, r);
    const seen = starts
      ? await waitForStarts(folder.records, 1)
      : (await sleep(GRACE_MS), fakeNodeStarts(folder.records));
    assert.equal(seen.length, starts ? 1 : 0, label);
  }
});

test('a relative lock path makes no attempt', async (t) => {
  const folder = autostartFolder(t);
  const env = envFor(folder, { ZOK_DATA_DIR: undefined, ZOK_DAEMON_LOCK: 'daemon.lock' });
  const r = await runRelay(['agy-stop'], { env, cwd: folder.dir });
  assertHookExit(assert, r);
  assert.equal(r.stdout.toString(), '{}\n');
  assert.equal(exists(folder.stamp), false);
  const sub = await runRelay(['stop'], {
    env: envFor(folder, { ZOK_DATA_DIR: 'sub' }),
    cwd: folder.dir,
  });
  assertHookExit(assert, sub);
  assert.equal(exists(join(folder.dir, 'sub', '.autostart.stamp')), false);
});

test('a daemon named by the environment that cannot be reached is started from the lock rule', async (t) => {
  const folder = autostartFolder(t);
  const lock = join(folder.dir, 'named.lock');
  const env = envFor(folder, {
    ZOK_DATA_DIR: undefined,
    ZOK_DAEMON_LOCK: `  ${lock}\t`,
    ZOK_DAEMON_PORT: String(await closedPort()),
    ZOK_DAEMON_TOKEN: 'z'.repeat(24),
  });
  const r = await runRelay(['pre-tool'], { stdin: '{}', env });
  assertHookExit(assert, r);
  const [start] = await waitForStarts(folder.records, 1);
  assert.deepEqual(start.args.slice(2), ['--lock', lock]);
});

test('many relays failing at once start the daemon, and the stamp ends as "1"', async (t) => {
  const folder = autostartFolder(t);
  const runs = await Promise.all(
    Array.from({ length: 16 }, () => runRelay(['agy-stop'], { env: envFor(folder) })),
  );
  for (const r of runs) {
    assertHookExit(assert, r);
    assert.equal(r.stdout.toString(), '{}\n');
  }
  assert.ok((await waitForStarts(folder.records, 1)).length >= 1);
  assert.equal(readFileSync(folder.stamp, 'utf8'), '1');
});
