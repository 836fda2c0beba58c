// The stand-in daemon as Chromium sees it from another origin: pre-flighted requests with the
// token and a JSON body, and the event stream's named events, allowed only for listed origins.
import assert from 'node:assert/strict';
import { accessSync, constants } from 'node:fs';
import { createServer } from 'node:http';
import { delimiter, join } from 'node:path';
import { test } from 'node:test';
import { chromium } from 'playwright-core';
import { EMPTY_SNAPSHOT, PAGE_ORIGIN, startDaemon } from '../../fixtures/stand_in_daemon.mjs';

function onPath(name) {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    try {
      accessSync(join(dir, name), constants.X_OK);
      return join(dir, name);
    } catch {
      // next folder
    }
  }
  throw new Error(`${name} is not on PATH`);
}

// A blank page on its own loopback port: an origin of its own.
async function blankOrigin(t) {
  const server = createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>t</title>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  return `http://127.0.0.1:${server.address().port}`;
}

// Runs in the page: what the app's page does, and what came back.
async function talkToDaemon({ base, token }) {
  const auth = { Authorization: `Bearer ${token}` };
  const json = { ...auth, 'Content-Type': 'application/json' };
  const post = (path, body) =>
    fetch(`${base}${path}`, { method: 'POST', headers: json, body: JSON.stringify(body) });
  try {
    const snapshot = await (await fetch(`${base}/snapshot`, { headers: auth })).json();
    const pause = await (await post('/pause', { paused: true })).json();
    const { ticket } = await (await post('/auth/sse-ticket', {})).json();
    window.seen = [];
    await new Promise((resolve, reject) => {
      const stream = new EventSource(`${base}/events?ticket=${encodeURIComponent(ticket)}`);
      stream.onopen = () => {
        stream.onerror = () => {
          window.seen.push(['error']);
          stream.close();
        };
        resolve();
      };
      stream.onerror = () => reject(new Error('the stream did not open'));
      stream.addEventListener('snapshot', (e) =>
        window.seen.push(['snapshot', JSON.parse(e.data)]),
      );
      stream.addEventListener('zok_event', (e) => window.seen.push(['zok_event', e.data]));
    });
    return { snapshot, pause };
  } catch (error) {
    return { failed: error.name };
  }
}

test('Chromium from an allowed origin: snapshot, pause, ticket and stream; from another origin: nothing', async (t) => {
  const [allowed, other] = [await blankOrigin(t), await blankOrigin(t)];
  const daemon = await startDaemon({ origins: [PAGE_ORIGIN, allowed] });
  t.after(() => daemon.close());
  const isRoot = process.getuid?.() === 0;
  // Chromium runs without its sandbox only as root (CI).
  const browser = await chromium.launch({
    executablePath: onPath('chromium'),
    headless: true,
    chromiumSandbox: !isRoot,
    args: ['--disable-gpu'],
  });
  t.after(() => browser.close());
  const args = { base: `http://127.0.0.1:${daemon.port}`, token: daemon.token };

  const page = await browser.newPage();
  await page.goto(`${allowed}/`);
  assert.deepEqual(await page.evaluate(talkToDaemon, args), {
    snapshot: EMPTY_SNAPSHOT,
    pause: { paused: true },
  });
  const preflights = daemon.requests.filter((r) => r.method === 'OPTIONS').map((r) => r.path);
  assert.deepEqual(preflights.sort(), ['/auth/sse-ticket', '/pause', '/snapshot']);
  await daemon.waitForStreams(1);
  const pushed = { ...EMPTY_SNAPSHOT, paused: true };
  daemon.pushSnapshot(pushed);
  daemon.pushEvent('zok_event', { kind: 'run' });
  daemon.endStreams();
  await page.waitForFunction(() => window.seen.length >= 3, null, { timeout: 5000 });
  const seen = await page.evaluate(() => window.seen);
  assert.deepEqual(seen, [['snapshot', pushed], ['zok_event', '{"kind":"run"}'], ['error']]);

  const stranger = await browser.newPage();
  await stranger.goto(`${other}/`);
  assert.deepEqual(await stranger.evaluate(talkToDaemon, args), { failed: 'TypeError' });
});
