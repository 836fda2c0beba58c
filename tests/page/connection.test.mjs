// The page's connection to the daemon: the lookup, the snapshot, the ticket and the stream, the
// back-off after a loss, which answers count, the request bound and the pause switch.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { EMPTY_SNAPSHOT, startDaemon } from '../fixtures/stand_in_daemon.mjs';
import { daemonReply, suite } from './harness.mjs';

const withPage = suite();
const LATER = { zok_onboarded_v1: '1' };
const FAILS = { error: '데몬을 시작하지 못했습니다' };
const HOLD = { hold: true };

// A snapshot whose saved amount tells it apart: ₩<won> on the home tab.
function saving(won, extra = {}) {
  return {
    ...EMPTY_SNAPSHOT,
    ...extra,
    savings: { ...EMPTY_SNAPSHOT.savings, tier1Observed: { savedCostKrw: won } },
  };
}

// Runs in the page before its script: notes each daemon request once the page has its outcome
// (the body read, a failing status, a network failure or a stream's error), so a test knows an
// answer was handled.
function noteSettled() {
  const fetch = window.fetch.bind(window);
  const settled = [];
  window.__settled = settled;
  window.fetch = (url, init) => {
    const path = new URL(url, location.href).pathname;
    const done = () => settled.push(path);
    return fetch(url, init).then(
      (response) => {
        if (!response.ok) done();
        const json = response.json.bind(response);
        response.json = () => json().finally(done);
        return response;
      },
      (error) => {
        done();
        throw error;
      },
    );
  };
  // A stream's error reaches the page's own listener in the same dispatch, before a test looks.
  const Source = window.EventSource;
  window.EventSource = class extends Source {
    constructor(url, init) {
      super(url, init);
      this.addEventListener('error', () => settled.push(new URL(url, location.href).pathname));
    }
  };
}

async function settledCount(p, path) {
  return (await p.page.evaluate(() => window.__settled)).filter((s) => s === path).length;
}

async function daemonFor(t, options = {}) {
  const daemon = await startDaemon({ origins: [withPage.origin()], ...options });
  t.after(() => daemon.close());
  return daemon;
}

// Opens the page in the app; beforeLoad(page) may route its requests.
// The start's environment check is held: its outcome would write the message line these tests read.
function app(daemon, extra = {}, beforeLoad = null) {
  return {
    storage: LATER,
    beforeLoad: async (page) => {
      await page.addInitScript(noteSettled);
      if (beforeLoad) await beforeLoad(page);
    },
    ...extra,
    replies: { get_daemon_info: daemonReply(daemon), check_environment: HOLD, ...extra.replies },
  };
}

// Answers the oldest held lookup without moving the fake clock: what follows over the network
// then happens at a known time.
async function answerLookup(p, reply) {
  await p.answerHeld(reply, 'get_daemon_info', { settle: false });
  return p.sinceStart();
}

const isOnline = async (p) => (await p.classes('connBanner')).includes('hidden');

async function untilOnline(p, what = 'the page went online') {
  await p.waitFor(() => isOnline(p), what);
}

async function untilOffline(p, what = 'the page went offline') {
  await p.waitFor(async () => !(await isOnline(p)), what);
}

async function untilAmount(p, text) {
  await p.waitFor(async () => (await p.text('homeAmount')) === text, `the home tab shows ${text}`);
}

// Runs the fake clock to `at` ms since the script started.
async function runTo(p, at) {
  const now = await p.sinceStart();
  assert.ok(at >= now, `the clock is already at ${now}, past ${at}`);
  await p.runFor(at - now);
}

// The next attempt comes exactly `wait` ms after `from`: not a millisecond earlier.
async function expectAttempt(p, from, wait, what) {
  const before = (await p.calls('get_daemon_info')).length;
  await runTo(p, from + wait - 1);
  assert.equal(
    (await p.calls('get_daemon_info')).length,
    before,
    `${what}: no attempt before ${wait} ms`,
  );
  await runTo(p, from + wait);
  assert.equal(
    (await p.calls('get_daemon_info')).length,
    before + 1,
    `${what}: an attempt after ${wait} ms`,
  );
  return from + wait;
}

const streamPaths = (daemon) =>
  daemon.requests.filter((r) => r.path.startsWith('/events')).map((r) => r.path);

test('in the app: the daemon found, its snapshot read, the stream opened with the encoded ticket', async (t) => {
  const daemon = await daemonFor(t, { snapshot: saving(1000) });
  await withPage(app(daemon), async (p) => {
    await untilAmount(p, '₩1,000');
    await daemon.waitForStreams(1);
    assert.deepEqual(await p.calls('get_daemon_info'), [{}]);
    const origin = withPage.origin();
    const [snapshot] = daemon.requests.filter((r) => r.method === 'GET' && r.path === '/snapshot');
    assert.equal(snapshot.headers.authorization, `Bearer ${daemon.token}`);
    assert.equal(snapshot.headers.origin, origin);
    const [ticket] = daemon.requests.filter(
      (r) => r.method === 'POST' && r.path === '/auth/sse-ticket',
    );
    assert.equal(ticket.headers.authorization, `Bearer ${daemon.token}`);
    assert.equal(ticket.headers['content-type'], 'application/json');
    assert.equal(ticket.body.toString(), '{}');
    // The stand-in's tickets hold "+", "/" and "=".
    assert.match(
      streamPaths(daemon)[0],
      /^\/events\?ticket=[0-9a-f]{8}%2B[0-9a-f]{8}%2F[0-9a-f]{8}%3D$/,
    );
    assert.deepEqual(await p.classes('connDot'), ['dot', 'online']);
  });
});

test('the stream drives the page: a snapshot is shown, a "zok_event" fetches a new one', async (t) => {
  const daemon = await daemonFor(t, { snapshot: saving(1000) });
  await withPage(app(daemon), async (p) => {
    await daemon.waitForStreams(1);
    await untilAmount(p, '₩1,000');
    daemon.pushSnapshot(saving(2000));
    await untilAmount(p, '₩2,000');
    const reads = daemon.requests.filter(
      (r) => r.path === '/snapshot' && r.method === 'GET',
    ).length;
    daemon.setSnapshot(saving(3000));
    daemon.pushEvent('zok_event', '{"kind":"run"}');
    await untilAmount(p, '₩3,000');
    assert.equal(
      daemon.requests.filter((r) => r.path === '/snapshot' && r.method === 'GET').length,
      reads + 1,
    );
    // A snapshot without savings is ignored, from either source.
    daemon.pushSnapshot({ paused: true, activeRuns: [] });
    daemon.setSnapshot({ paused: true });
    daemon.pushEvent('zok_event');
    await p.waitFor(
      async () => (await settledCount(p, '/snapshot')) === 3,
      'the third snapshot answered',
    );
    await p.settle();
    assert.equal(await p.text('homeAmount'), '₩3,000');
    assert.equal(await p.text('btnPause'), '잠시 끄기');
    assert.equal(await isOnline(p), true);
  });
});

test('without a ticket the stream opens with "token=" and the percent-encoded token', async (t) => {
  const token = 'tok+en/with=sign&more~*';
  const cases = [
    { status: 404 },
    { status: 500 },
    { body: '{}' },
    { body: '{"ticket":""}' },
    { body: 'null' },
    // A redirect is a status of its own, not the way to a ticket.
    { status: 307, headers: { Location: '/auth/sse-ticket' }, once: true },
  ];
  for (const behaviour of cases) {
    const daemon = await daemonFor(t, { token });
    daemon.setBehaviour(behaviour, { path: '/auth/sse-ticket' });
    await withPage(app(daemon), async (p) => {
      await daemon.waitForStreams(1);
      assert.deepEqual(
        streamPaths(daemon),
        ['/events?token=tok%2Ben%2Fwith%3Dsign%26more~*'],
        JSON.stringify(behaviour),
      );
      await untilOnline(p);
    });
  }
});

test('each way of losing the connection ends in a new attempt 2 s later', async (t) => {
  const daemon = await daemonFor(t);
  const info = daemonReply(daemon);
  const cases = [
    { name: 'lookup fails', lookup: FAILS },
    { name: 'lookup answers nothing', lookup: { value: null } },
    { name: 'port 0', lookup: { value: { port: 0, token: daemon.token } } },
    { name: 'empty token', lookup: { value: { port: daemon.port, token: '' } } },
    { name: 'snapshot status 500', path: '/snapshot', behaviour: { status: 500 } },
    { name: 'snapshot not JSON', path: '/snapshot', behaviour: { body: 'not json' } },
    {
      name: 'snapshot redirected',
      path: '/snapshot',
      behaviour: { status: 302, headers: { Location: '/snapshot' }, once: true },
    },
    { name: 'ticket not JSON', path: '/auth/sse-ticket', behaviour: { body: '<html>' } },
    { name: 'ticket connection closed', path: '/auth/sse-ticket', behaviour: { mode: 'close' } },
    { name: 'stream refused', path: '/events', behaviour: { status: 401 } },
    { name: 'stream ended', online: true, act: () => daemon.endStreams() },
    { name: 'stream failed', online: true, act: () => daemon.failStreams() },
    {
      name: 'snapshot event not JSON',
      online: true,
      act: () => daemon.pushEvent('snapshot', '{"savings":'),
    },
  ];
  for (const c of cases) {
    daemon.resetBehaviours();
    if (c.path) daemon.setBehaviour(c.behaviour, { path: c.path });
    await withPage(app(daemon, { replies: { get_daemon_info: HOLD } }), async (p) => {
      // The fake clock stands still from here until the test runs it.
      const lostAt = await answerLookup(p, c.lookup ?? info);
      if (c.online) {
        await untilOnline(p, `${c.name}: online first`);
        await p.waitFor(() => daemon.streams === 1, `${c.name}: the stream is open`);
        c.act();
      }
      await p.waitFor(
        async () =>
          !(await isOnline(p)) &&
          (await p.page.evaluate(() => document.getElementById('connDot').className)) ===
            'dot offline',
        `${c.name}: offline`,
      );
      if (c.path) {
        await p.waitFor(
          async () => (await settledCount(p, c.path)) > 0,
          `${c.name}: the failing request answered`,
        );
      }
      await expectAttempt(p, lostAt, 2000, c.name);
    });
  }
});

test('a daemon event named "error" is no loss: the stream stays open and goes on', async (t) => {
  const daemon = await daemonFor(t, { snapshot: saving(1000) });
  await withPage(app(daemon), async (p) => {
    await untilAmount(p, '₩1,000');
    await daemon.waitForStreams(1);
    daemon.pushEvent('error', '{"message":"the daemon\'s own event"}');
    daemon.pushSnapshot(saving(2000));
    await untilAmount(p, '₩2,000');
    await p.runFor(60000);
    assert.equal(await isOnline(p), true);
    assert.equal(daemon.streams, 1, 'the stream was closed');
    assert.equal((await p.calls('get_daemon_info')).length, 1, 'a new attempt began');
  });
});

test('back-off: 2, 4, 8, 16, 30 and 30 s between failed attempts; 2 s again after a snapshot', async (t) => {
  const daemon = await daemonFor(t);
  const replies = {
    get_daemon_info: [FAILS, FAILS, FAILS, FAILS, FAILS, FAILS, FAILS, daemonReply(daemon), HOLD],
  };
  await withPage(app(daemon, { replies }), async (p) => {
    let at = 0;
    for (const wait of [2000, 4000, 8000, 16000, 30000, 30000, 30000]) {
      at = await expectAttempt(p, at, wait, `wait ${wait}`);
    }
    await untilOnline(p, 'the eighth attempt found the daemon');
    await daemon.waitForStreams(1);
    daemon.endStreams();
    await untilOffline(p);
    await expectAttempt(p, await p.sinceStart(), 2000, 'after an accepted snapshot');
  });
});

test('an attempt that is no longer current opens no stream and schedules nothing', async (t) => {
  const daemon = await daemonFor(t);
  daemon.setBehaviour({ status: 500 }, { path: '/snapshot' });
  const tickets = [];
  const holdTickets = (page) => page.route('**/auth/sse-ticket', (route) => tickets.push(route));
  const replies = { get_daemon_info: [daemonReply(daemon), HOLD] };
  await withPage(app(daemon, { replies }, holdTickets), async (p) => {
    await p.waitFor(
      async () => tickets.length === 1 && (await settledCount(p, '/snapshot')) === 1,
      'the snapshot failed while the ticket waits',
    );
    await tickets[0].continue();
    await p.waitFor(
      async () => (await settledCount(p, '/auth/sse-ticket')) === 1,
      'the ticket answered',
    );
    await p.settle();
    assert.deepEqual(streamPaths(daemon), [], 'the lost attempt opened a stream');
    await runTo(p, 2000);
    await runTo(p, 120000);
    assert.equal((await p.calls('get_daemon_info')).length, 2, 'one retry, from the loss alone');
  });
});

test('a stream snapshot makes the answer of a snapshot request still on its way count for nothing', async (t) => {
  const cases = [
    { name: 'at the start', events: 0 },
    { name: 'the first of two "zok_event"', events: 2 },
  ];
  for (const c of cases) {
    for (const late of [
      { status: 200, body: JSON.stringify(saving(1)) },
      { status: 500, body: '{}' },
    ]) {
      const daemon = await daemonFor(t, { snapshot: saving(1000) });
      const what = `${c.name}, late answer ${late.status}`;
      const held = [];
      const holdAtStart =
        c.events === 0 ? (page) => page.route('**/snapshot', (route) => held.push(route)) : null;
      await withPage(app(daemon, {}, holdAtStart), async (p) => {
        if (c.events > 0) {
          await untilAmount(p, '₩1,000');
          await p.page.route('**/snapshot', (route) => held.push(route));
        }
        await daemon.waitForStreams(1);
        for (let i = 0; i < c.events; i += 1) daemon.pushEvent('zok_event');
        await p.waitFor(
          () => held.length === Math.max(1, c.events),
          `${what}: the requests are held`,
        );
        if (c.events === 2) {
          // The second request's answer counts.
          const route = held.pop();
          daemon.setSnapshot(saving(2000));
          await route.continue();
          await untilAmount(p, '₩2,000');
        } else {
          daemon.pushSnapshot(saving(2000));
          await untilAmount(p, '₩2,000');
        }
        const headers = {
          'Access-Control-Allow-Origin': withPage.origin(),
          'Content-Type': 'application/json',
        };
        await held[0].fulfill({ ...late, headers });
        await p.waitFor(
          async () => (await settledCount(p, '/snapshot')) >= 1 + (c.events === 2 ? 1 : 0),
          `${what}: the late answer arrived`,
        );
        await p.settle();
        assert.equal(await p.text('homeAmount'), '₩2,000', `${what}: the late answer was taken`);
        assert.equal(await isOnline(p), true, `${what}: the late failure was a loss`);
      });
    }
  }
});

test('a request or a stream that never answers counts as a loss after 10 s', async (t) => {
  const cases = [
    { path: '/snapshot', online: false },
    { path: '/auth/sse-ticket', online: true },
    { path: '/events', online: true },
  ];
  for (const c of cases) {
    const daemon = await daemonFor(t);
    daemon.setBehaviour({ mode: 'silent' }, { path: c.path });
    await withPage(app(daemon, { replies: { get_daemon_info: HOLD } }), async (p) => {
      const start = await answerLookup(p, daemonReply(daemon));
      await daemon.waitForRequest(
        (r) => r.path.startsWith(c.path) && r.method !== 'OPTIONS',
        5000,
        c.path,
      );
      if (c.online) await untilOnline(p, `${c.path}: online from the snapshot`);
      await runTo(p, start + 9999);
      assert.equal(await isOnline(p), c.online, `${c.path}: still as before at 9.999 s`);
      assert.equal((await p.calls('get_daemon_info')).length, 1, `${c.path}: no attempt yet`);
      await runTo(p, start + 10000);
      await untilOffline(p, `${c.path}: offline at 10 s`);
      await expectAttempt(p, start + 10000, 2000, c.path);
    });
  }
});

test('in a browser the page asks its own origin with the token of its address', async (t) => {
  const daemon = await daemonFor(t, { snapshot: saving(4321) });
  const daemonBase = `http://127.0.0.1:${daemon.port}`;
  const asked = [];
  // The page's own origin stands for the daemon: its requests go on to the stand-in.
  const forward = (page) =>
    page.route(/\/(snapshot|auth\/sse-ticket|events)(\?|$)/, (route) => {
      const url = new URL(route.request().url());
      asked.push(url.origin);
      return route.continue({ url: daemonBase + url.pathname + url.search });
    });
  const options = {
    storage: LATER,
    bridge: false,
    query: `token=${daemon.token}`,
    beforeLoad: forward,
  };
  await withPage(options, async (p) => {
    await untilAmount(p, '₩4,321');
    assert.deepEqual([...new Set(asked)], [withPage.origin()]);
    await daemon.waitForStreams(1);
    const ticket = daemon.requests.find(
      (r) => r.path === '/auth/sse-ticket' && r.method === 'POST',
    );
    assert.equal(ticket.headers.authorization, `Bearer ${daemon.token}`);
    assert.match(streamPaths(daemon)[0], /^\/events\?ticket=/);
  });
});

test('never connecting: demo mode, and a browser without a token', async () => {
  for (const options of [{ query: 'demo=1' }, { bridge: false }]) {
    await withPage({ storage: LATER, ...options }, async (p) => {
      const requests = [];
      p.page.on('request', (r) => requests.push(r.url()));
      await p.runFor(120000);
      assert.deepEqual(requests, [], JSON.stringify(options));
      assert.deepEqual(await p.calls('get_daemon_info'), []);
      assert.equal(await isOnline(p), options.query === 'demo=1');
    });
  }
});

test('pause switches the daemon and both buttons; a second switch turns it back on', async (t) => {
  const daemon = await daemonFor(t, { snapshot: saving(1000) });
  await withPage(app(daemon), async (p) => {
    await untilOnline(p);
    const labels = () => Promise.all([p.text('btnPause'), p.text('hPause')]);
    assert.deepEqual(await labels(), ['잠시 끄기', '잠시 끄기']);
    await p.page.click('#btnPause');
    await p.waitFor(async () => (await p.text('btnPause')) === '다시 켜기', 'paused');
    const [first] = daemon.requests.filter((r) => r.path === '/pause' && r.method === 'POST');
    assert.equal(first.body.toString(), '{"paused":true}');
    assert.equal(first.headers['content-type'], 'application/json');
    assert.equal(first.headers.authorization, `Bearer ${daemon.token}`);
    assert.equal(daemon.snapshot.paused, true);
    assert.deepEqual(await labels(), ['다시 켜기', '다시 켜기']);
    assert.deepEqual(await p.classes('hudDot'), ['dot', 'paused']);
    await p.page.$eval('#hPause', (b) => b.click());
    await p.waitFor(async () => (await p.text('hPause')) === '잠시 끄기', 'on again');
    assert.equal(daemon.snapshot.paused, false);
    assert.equal(await p.text('reconnectMsg'), '');
  });
});

test('a snapshot without "paused" makes the switch ask for paused true', async (t) => {
  const snapshot = saving(1000);
  delete snapshot.paused;
  const daemon = await daemonFor(t, { snapshot });
  await withPage(app(daemon), async (p) => {
    await untilOnline(p);
    await p.page.click('#btnPause');
    const sent = await daemon.waitForRequest((r) => r.path === '/pause' && r.method === 'POST');
    assert.equal(sent.body.toString(), '{"paused":true}');
  });
});

test('pause answers that change nothing, and failures, which are reported', async (t) => {
  const cases = [
    { behaviour: { body: '{}' }, message: '' },
    { behaviour: { body: '{"paused":"yes"}' }, message: '' },
    { behaviour: { status: 500 }, message: '켜기 상태를 변경하지 못했어요.' },
    { behaviour: { body: 'null' }, message: '켜기 상태를 변경하지 못했어요.' },
    { behaviour: { body: 'paused' }, message: '켜기 상태를 변경하지 못했어요.' },
    { behaviour: { mode: 'close' }, message: '켜기 상태를 변경하지 못했어요.' },
    {
      behaviour: { status: 307, headers: { Location: '/pause' }, once: true },
      message: '켜기 상태를 변경하지 못했어요.',
    },
  ];
  for (const c of cases) {
    const daemon = await daemonFor(t, { snapshot: saving(1000) });
    daemon.setBehaviour(c.behaviour, { path: '/pause' });
    await withPage(app(daemon), async (p) => {
      await untilOnline(p);
      await p.page.click('#btnPause');
      await p.waitFor(async () => (await settledCount(p, '/pause')) === 1, 'the pause answered');
      await p.settle();
      const what = JSON.stringify(c.behaviour);
      assert.equal(await p.text('reconnectMsg'), c.message, what);
      assert.equal(await p.text('btnPause'), '잠시 끄기', what);
      assert.equal(
        await p.page.$eval('#btnPause', (b) => b.disabled),
        false,
        `${what}: enabled again`,
      );
    });
  }
});

test('pause is dropped while a pause request is on its way and while offline', async (t) => {
  const daemon = await daemonFor(t, { snapshot: saving(1000) });
  const disabled = (p) =>
    p.page.evaluate(() => ['btnPause', 'hPause'].map((id) => document.getElementById(id).disabled));
  const press = (p, id) =>
    p.page.$eval(`#${id}`, (b) => b.dispatchEvent(new MouseEvent('click', { bubbles: true })));
  await withPage(app(daemon), async (p) => {
    await untilOnline(p);
    const held = [];
    await p.page.route('**/pause', (route) => held.push(route));
    await p.page.click('#btnPause');
    await p.waitFor(() => held.length === 1, 'the pause request is on its way');
    assert.deepEqual(await disabled(p), [true, true], 'both buttons wait');
    await press(p, 'btnPause');
    await press(p, 'hPause');
    await p.settle();
    assert.equal(held.length, 1, 'a second pause was sent while one was on its way');
    await held[0].continue();
    await p.waitFor(
      async () => (await p.text('btnPause')) === '다시 켜기',
      'the first pause landed',
    );
  });
  await withPage({ storage: LATER, replies: { get_daemon_info: FAILS } }, async (p) => {
    const requests = [];
    p.page.on('request', (r) => requests.push(r.url()));
    assert.deepEqual(await disabled(p), [true, true]);
    await press(p, 'btnPause');
    await press(p, 'hPause');
    await p.settle();
    assert.deepEqual(requests, [], 'a pause was sent while offline');
  });
});

test('a pause that never answers is a failure after 10 s, and the buttons come back', async (t) => {
  const daemon = await daemonFor(t, { snapshot: saving(1000) });
  daemon.setBehaviour({ mode: 'silent' }, { path: '/pause' });
  await withPage(app(daemon), async (p) => {
    await untilOnline(p);
    const clickedAt = await p.sinceStart();
    await p.page.click('#btnPause');
    await daemon.waitForRequest((r) => r.path === '/pause' && r.method === 'POST');
    const enabled = () => p.page.$eval('#btnPause', (b) => !b.disabled);
    await runTo(p, clickedAt + 9999);
    assert.equal(await enabled(), false, 'still waiting at 9.999 s');
    await runTo(p, clickedAt + 10000);
    await p.waitFor(enabled, 'the buttons came back');
    assert.equal(await p.text('reconnectMsg'), '켜기 상태를 변경하지 못했어요.');
    assert.equal(await p.text('btnPause'), '잠시 끄기');
    assert.equal(await isOnline(p), true, 'a pause failure is no loss');
  });
});
