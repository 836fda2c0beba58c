// The stand-in daemon's page endpoints over real HTTP: who may call them from which origin, the
// event stream with its ticket, the scripted failures, and what pause and abort change.
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { connect } from 'node:net';
import { test } from 'node:test';
import { EMPTY_SNAPSHOT, PAGE_ORIGIN, startDaemon } from '../../fixtures/stand_in_daemon.mjs';

const OTHER_ORIGIN = 'http://evil.example';

// One request; auth adds the bearer token, json a body with its content type.
function call(
  daemon,
  method,
  path,
  { origin, auth = false, token = daemon.token, json, headers = {} } = {},
) {
  const all = { ...headers };
  if (origin !== undefined) all.Origin = origin;
  if (auth) all.Authorization = `Bearer ${token}`;
  const body = json === undefined ? undefined : JSON.stringify(json);
  if (body !== undefined) all['Content-Type'] = 'application/json';
  return new Promise((resolve, reject) => {
    const req = request(
      { host: '127.0.0.1', port: daemon.port, method, path, headers: all },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          resolve({
            status: res.statusCode,
            headers: res.headers,
            body: Buffer.concat(chunks).toString('utf8'),
          });
        });
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

// An event stream over a plain socket, so that an orderly end and a reset stay apart: its status
// and head once they have come, then its events one by one, and how it ended.
function openStream(daemon, query, origin = PAGE_ORIGIN) {
  const socket = connect(daemon.port, '127.0.0.1');
  socket.setEncoding('utf8');
  const head_lines = [
    `GET /events?${query} HTTP/1.1`,
    `Host: 127.0.0.1:${daemon.port}`,
    `Origin: ${origin}`,
  ];
  socket.write(`${head_lines.join('\r\n')}\r\n\r\n`);
  const events = [];
  const wake = [];
  let text = '';
  let head = null;
  const ended = new Promise((done) => {
    socket.on('end', () => done('end'));
    socket.on('error', (e) => done(e.code === 'ECONNRESET' ? 'reset' : e.code));
  });
  return new Promise((resolve, reject) => {
    ended.then((how) => head || reject(new Error(`the stream ended (${how}) before its head`)));
    socket.on('data', (chunk) => {
      text += chunk;
      if (!head) {
        const at = text.indexOf('\r\n\r\n');
        if (at < 0) return;
        const [status, ...lines] = text.slice(0, at).split('\r\n');
        head = { status: Number(status.split(' ')[1]), headers: {} };
        for (const line of lines) {
          const colon = line.indexOf(':');
          head.headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
        }
        text = text.slice(at + 4);
        resolve({ ...head, next, ended, close: () => socket.destroy() });
      }
      for (let at = text.indexOf('\n\n'); at >= 0; at = text.indexOf('\n\n')) {
        const fields = text
          .slice(0, at)
          .split('\n')
          .map((line) => line.split(/: (.*)/s));
        text = text.slice(at + 2);
        const event = fields.find(([k]) => k === 'event')?.[1];
        const data = fields
          .filter(([k]) => k === 'data')
          .map(([, v]) => v)
          .join('\n');
        events.push({ event, data });
        wake.splice(0).forEach((w) => w());
      }
    });
  });

  // The next event, or a failure saying that none came.
  async function next(timeoutMs = 5000) {
    const deadline = Date.now() + timeoutMs;
    while (events.length === 0) {
      if (Date.now() > deadline) throw new Error(`no event on the stream within ${timeoutMs} ms`);
      await new Promise((w) => {
        wake.push(w);
        setTimeout(w, 50);
      });
    }
    return events.shift();
  }
}

test('cross-origin answers: the page origin with its pre-flights, other origins refused', async (t) => {
  const daemon = await startDaemon();
  t.after(() => daemon.close());
  const asks = (origin, method, headers) => ({
    origin,
    headers: { 'Access-Control-Request-Method': method, 'Access-Control-Request-Headers': headers },
  });
  const [ZOK, OTHER] = [PAGE_ORIGIN, OTHER_ORIGIN];
  const WRONG = 'x'.repeat(48);
  const cases = [
    // request, how it is sent, status, Access-Control-Allow-Origin
    ['OPTIONS /snapshot', asks(ZOK, 'GET', 'authorization'), 204, ZOK],
    ['OPTIONS /pause', asks(ZOK, 'POST', 'authorization,content-type'), 204, ZOK],
    ['OPTIONS /pause', asks(ZOK, 'PUT', 'authorization'), 403, undefined],
    ['OPTIONS /snapshot', asks(ZOK, 'GET', 'authorization,x-other'), 403, undefined],
    ['OPTIONS /snapshot', asks(OTHER, 'GET', 'authorization'), 403, undefined],
    ['GET /snapshot', { origin: ZOK, auth: true }, 200, ZOK],
    ['GET /snapshot', { origin: ZOK, auth: true, token: WRONG }, 401, ZOK],
    ['GET /snapshot', { origin: ZOK }, 401, ZOK],
    ['GET /snapshot', { origin: OTHER, auth: true }, 403, undefined],
    ['GET /snapshot', { auth: true }, 200, undefined],
    ['POST /auth/sse-ticket', { origin: ZOK, auth: true, json: {} }, 200, ZOK],
    ['POST /auth/sse-ticket', { origin: ZOK, json: {} }, 401, ZOK],
    ['POST /pause', { origin: ZOK, json: { paused: true } }, 401, ZOK],
    ['POST /abort', { origin: ZOK, auth: true, json: {} }, 200, ZOK],
    ['POST /abort', { auth: true, json: {} }, 200, undefined],
    ['POST /abort', { json: {} }, 401, undefined],
    ['GET /health', {}, 200, undefined],
    ['GET /nothing', { origin: ZOK, auth: true }, 404, ZOK],
  ];
  for (const [request, options, status, allowOrigin] of cases) {
    const [method, path] = request.split(' ');
    const name = `${request} ${JSON.stringify(options)}`;
    const r = await call(daemon, method, path, options);
    assert.equal(r.status, status, name);
    assert.equal(r.headers['access-control-allow-origin'], allowOrigin, name);
    if (status === 204) {
      assert.equal(r.headers['access-control-allow-methods'], 'GET, POST', name);
      assert.equal(r.headers['access-control-allow-headers'], 'Authorization, Content-Type', name);
    }
  }
  assert.equal(daemon.snapshot.paused, false, 'a refused pause changes nothing');
});

test('the event stream: a ticket opens it once, so does the token; named events; end and failure', async (t) => {
  const daemon = await startDaemon();
  t.after(() => daemon.close());
  const tokenQuery = `token=${encodeURIComponent(daemon.token)}`;
  const { body } = await call(daemon, 'POST', '/auth/sse-ticket', { auth: true, json: {} });
  const { ticket } = JSON.parse(body);
  const ticketQuery = `ticket=${encodeURIComponent(ticket)}`;
  assert.ok(
    ['+', '/', '='].every((c) => ticket.includes(c)),
    ticket,
  );
  const raw = await openStream(daemon, `ticket=${ticket}`);
  assert.equal(raw.status, 401, 'a "+" left unencoded reads as a blank');

  const byTicket = await openStream(daemon, ticketQuery);
  assert.equal(byTicket.status, 200);
  assert.equal(byTicket.headers['content-type'], 'text/event-stream');
  assert.equal(byTicket.headers['access-control-allow-origin'], PAGE_ORIGIN);
  assert.equal((await openStream(daemon, ticketQuery)).status, 401, 'a ticket is used once');
  assert.equal((await openStream(daemon, `token=${'x'.repeat(48)}`)).status, 401);
  assert.equal((await openStream(daemon, tokenQuery, OTHER_ORIGIN)).status, 403);
  const byToken = await openStream(daemon, tokenQuery);
  assert.equal(byToken.status, 200);
  await daemon.waitForStreams(2);
  await assert.rejects(daemon.waitForStreams(3, 50), /not within 50 ms: 3 event stream\(s\) open/);

  const snap = {
    ...EMPTY_SNAPSHOT,
    activeRuns: [{ runId: 'r1', humanTitle: '코드 정리 및 검토' }],
  };
  assert.equal(daemon.pushSnapshot(snap), 2);
  assert.equal(daemon.pushEvent('zok_event', { kind: 'run' }), 2);
  for (const stream of [byTicket, byToken]) {
    const first = await stream.next();
    assert.equal(first.event, 'snapshot');
    assert.deepEqual(JSON.parse(first.data), snap);
    assert.deepEqual(await stream.next(), { event: 'zok_event', data: '{"kind":"run"}' });
  }
  const served = await call(daemon, 'GET', '/snapshot', { auth: true });
  assert.deepEqual(JSON.parse(served.body), snap, 'a pushed snapshot is also the one served');

  daemon.endStreams();
  assert.deepEqual(await Promise.all([byTicket.ended, byToken.ended]), ['end', 'end']);
  const third = await openStream(daemon, tokenQuery);
  await daemon.waitForStreams(1);
  daemon.failStreams();
  assert.equal(await third.ended, 'reset');
});

test('scripted failures of the page endpoints', async (t) => {
  const daemon = await startDaemon();
  t.after(() => daemon.close());
  const tokenQuery = `token=${encodeURIComponent(daemon.token)}`;
  const cases = [
    [
      'a ticket refused with 404, readable by the page',
      '/auth/sse-ticket',
      { status: 404 },
      async () => {
        const r = await call(daemon, 'POST', '/auth/sse-ticket', {
          origin: PAGE_ORIGIN,
          auth: true,
          json: {},
        });
        assert.equal(r.status, 404);
        assert.equal(r.headers['access-control-allow-origin'], PAGE_ORIGIN);
      },
    ],
    [
      'a slow snapshot answers what was there when it was asked for',
      '/snapshot',
      { delay: 500 },
      async () => {
        daemon.setSnapshot({ ...EMPTY_SNAPSHOT, paused: true });
        const answer = call(daemon, 'GET', '/snapshot', { auth: true });
        await daemon.waitForRequest((r) => r.path === '/snapshot', 5000, 'the snapshot request');
        daemon.setSnapshot({ activeRuns: [] });
        assert.deepEqual(JSON.parse((await answer).body), { ...EMPTY_SNAPSHOT, paused: true });
        assert.deepEqual(
          daemon.snapshot,
          { activeRuns: [] },
          'a snapshot without savings is served as set',
        );
      },
    ],
    [
      'a stream that closes before it answers',
      '/events',
      { mode: 'close' },
      async () => {
        await assert.rejects(openStream(daemon, tokenQuery), /ended \(end\) before its head/);
      },
    ],
    [
      'a stream that fails with 500',
      '/events',
      { status: 500 },
      async () => {
        assert.equal((await openStream(daemon, tokenQuery)).status, 500);
      },
    ],
    [
      'a pause answered with "{}"',
      '/pause',
      { body: '{}' },
      async () => {
        const r = await call(daemon, 'POST', '/pause', { auth: true, json: { paused: true } });
        assert.deepEqual([r.status, r.body], [200, '{}']);
      },
    ],
  ];
  for (const [name, path, behaviour, check] of cases) {
    daemon.resetBehaviours();
    daemon.requests.length = 0;
    daemon.setBehaviour(behaviour, { path });
    await t.test(name, check);
  }
});

test("pause sets the snapshot's paused; abort ends every active run", async (t) => {
  const startedAt = Date.now() - 5000;
  const daemon = await startDaemon({
    snapshot: {
      ...EMPTY_SNAPSHOT,
      activeRuns: [{ runId: 'r2', startedAt, status: 'active' }],
      recentRuns: [{ runId: 'r1', status: 'ok' }],
    },
  });
  t.after(() => daemon.close());
  const pause = (json) => call(daemon, 'POST', '/pause', { origin: PAGE_ORIGIN, auth: true, json });
  assert.deepEqual(await pause({ paused: true }).then((r) => [r.status, r.body]), [
    200,
    '{"paused":true}',
  ]);
  assert.equal(daemon.snapshot.paused, true);
  assert.equal((await pause({ paused: 'no' })).status, 400);
  assert.equal(daemon.snapshot.paused, true, 'a bad change leaves the state');
  assert.deepEqual(await pause({ paused: false }).then((r) => r.body), '{"paused":false}');
  assert.equal(daemon.snapshot.paused, false);

  const r = await call(daemon, 'POST', '/abort', { origin: PAGE_ORIGIN, auth: true, json: {} });
  assert.equal(r.status, 200);
  const { activeRuns, recentRuns } = daemon.snapshot;
  assert.deepEqual(activeRuns, []);
  assert.deepEqual(
    recentRuns.map((run) => [run.runId, run.status]),
    [
      ['r2', 'aborted'],
      ['r1', 'ok'],
    ],
  );
  const { wallTimeMs, endedAt } = recentRuns[0];
  assert.ok(
    wallTimeMs >= 5000 && wallTimeMs === endedAt - startedAt,
    JSON.stringify(recentRuns[0]),
  );
});
