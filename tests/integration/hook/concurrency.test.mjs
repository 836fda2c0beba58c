// Many relays at once: each gets its own answer, and the daemon sees each event once, signed.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  assertHookExit,
  cleanEnv,
  daemonEnv,
  privateDir,
  runRelay,
  startDaemon,
} from './relay_harness.mjs';

const RELAYS = 32;

test('many hook relays at once over the pipe and over TCP', async (t) => {
  const dir = privateDir(t);
  const daemon = await startDaemon({ pipePath: join(dir, 'd.sock') });
  t.after(() => daemon.close());
  // A short delay keeps the exchanges overlapping; each answer echoes its own event.
  daemon.setBehaviour({
    mode: 'answer',
    status: 200,
    delay: 100,
    body: ({ body }) => `{"echo":${body}}`,
  });
  const runs = Array.from({ length: RELAYS }, (_, i) => {
    const event = `{"n":${i}}`;
    const env =
      i % 2 === 0 ? daemonEnv(daemon, { ZOK_DAEMON_PIPE: daemon.pipePath }) : daemonEnv(daemon);
    return runRelay([i % 3 === 0 ? 'agy-pre-tool' : 'pre-tool'], { stdin: event, env }).then(
      (r) => ({ r, event, i }),
    );
  });
  for (const { r, event, i } of await Promise.all(runs)) {
    assertHookExit(assert, r);
    assert.equal(r.stdout.toString(), `{"echo":${event}}`, `relay ${i}`);
  }
  assert.equal(daemon.requests.length, RELAYS);
  assert.ok(daemon.requests.every((q) => q.tokenOk && q.sigOk));
  const bodies = new Set(daemon.requests.map((q) => q.body.toString()));
  assert.equal(bodies.size, RELAYS);
  const nonces = new Set(daemon.requests.map((q) => q.headers['x-zok-nonce']));
  assert.equal(nonces.size, RELAYS);
  assert.equal(daemon.requests.filter((q) => q.channel === 'pipe').length, RELAYS / 2);
});

test('many rtkrun commands at once, each with its own output and code', async (t) => {
  const dir = privateDir(t);
  const runs = Array.from({ length: 12 }, (_, i) => {
    const command = `printf 'run %s' ${i}; exit ${i + 1}`;
    return runRelay(['rtkrun', '--b64', Buffer.from(command).toString('base64')], {
      env: cleanEnv(),
      cwd: dir,
    }).then((r) => ({ r, i }));
  });
  for (const { r, i } of await Promise.all(runs)) {
    assert.equal(r.stderr.length, 0);
    assert.equal(r.code, i + 1);
    assert.equal(r.stdout.toString(), `run ${i}`);
  }
});
