// zok-tray's page against the stand-in daemon: the figures follow snapshots pushed on the stream,
// the pause switch changes the daemon's state, and a daemon that goes away and comes back on
// another port is found again. Started before zok-tray; writes the daemon's lock file first.
//   node live.mjs CDP_PORT LOCK_PATH SHOTS_DIR
import { execFile } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { EMPTY_SNAPSHOT, startDaemon } from '../fixtures/stand_in_daemon.mjs';

const run = promisify(execFile);
const HERE = path.dirname(fileURLToPath(import.meta.url));
const [port, lockPath, shots] = process.argv.slice(2);
const DEADLINE_MS = 30000;

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exit(1);
}

function snapshot(won, tokens, extra = {}) {
  return {
    ...EMPTY_SNAPSHOT,
    ...extra,
    savings: {
      ...EMPTY_SNAPSHOT.savings,
      tier1Observed: { savedCostKrw: won, savedTokens: tokens },
    },
  };
}

// The value of an expression in zok-tray's page, through the DevTools protocol.
async function page(expression) {
  const { stdout } = await run(process.execPath, [
    path.join(HERE, 'cdp.mjs'),
    'eval',
    port,
    expression,
  ]);
  return JSON.parse(stdout);
}

const VIEW = `(() => {
  const text = (id) => document.getElementById(id).textContent;
  return {
    ready: document.readyState === 'complete',
    setup: document.getElementById('shell').classList.contains('onboarding-open'),
    mini: document.getElementById('shell').classList.contains('mini'),
    dot: document.getElementById('hudDot').className,
    amount: text('homeAmount'),
    metric: text('hudMetric'),
    pause: text('hPause'),
  };
})()`;

// Pushes snap on the stream until the page shows it: the page's stream may open only after the
// first push, and a push meets only the streams open at the time.
async function pushUntil(snap, what, check) {
  let pushed = 0;
  return until(what, (v) => {
    if (check(v)) return true;
    if (Date.now() - pushed >= 1000) {
      daemon.pushSnapshot(snap);
      pushed = Date.now();
    }
    return false;
  });
}

let last = null;
// Polls the page until check(view) holds.
async function until(what, check) {
  const deadline = Date.now() + DEADLINE_MS;
  for (;;) {
    try {
      last = await page(VIEW);
      if (check(last)) return last;
    } catch {
      // The page may be reloading.
    }
    if (Date.now() > deadline)
      fail(`${what}: not within ${DEADLINE_MS} ms; the page showed ${JSON.stringify(last)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function clickIn(id) {
  await page(`(document.getElementById('${id}').click(), true)`);
}

async function shot(name) {
  // Let the X server paint the last frame.
  await new Promise((resolve) => setTimeout(resolve, 500));
  const file = path.join(shots, `${name}.png`);
  await run('import', ['-window', 'root', file]);
  console.log(`screenshot: ${file}`);
}

mkdirSync(path.dirname(lockPath), { recursive: true });
let daemon = await startDaemon({ lockPath, snapshot: snapshot(1000, 4000) });
console.log(`stand-in daemon on ${daemon.port}`);

// The first run opens the setup; past it, and without the automatic fold, for the rest.
await until('the page loaded', (v) => v.ready);
await page(`appBridge.invoke('update_tray_settings', { snapEnabled: true, bottomCenterMargin: 104,
  autoCollapseSec: 0, hudOpacity: 'solid' }).then(() => true)`);
await page(
  `(() => { localStorage.setItem('zok_onboarded_v1', '1'); location.reload(); return true; })()`,
);
await until(
  'the dashboard, online, with the first snapshot',
  (v) => v.ready && !v.setup && !v.mini && v.dot === 'dot online' && v.amount === '₩1,000',
);

await pushUntil(
  snapshot(61200, 1234567),
  'the dashboard follows a pushed snapshot',
  (v) => v.amount === '₩61,200' && v.metric === '₩61,200',
);
await shot('live_dashboard');

await clickIn('btnMode');
await pushUntil(
  snapshot(1234567, 1234567, { activeRuns: [{ runId: 'r1', status: 'active' }] }),
  'the mini bar follows a pushed snapshot',
  (v) => v.mini && v.metric === '₩1,234,567' && v.dot === 'dot busy active',
);
await shot('live_mini');

await clickIn('hPause');
await until('paused', (v) => v.pause === '다시 켜기' && v.dot === 'dot paused');
if (daemon.snapshot.paused !== true) fail('the daemon was not paused');
await shot('live_paused');
await clickIn('hPause');
await until('on again', (v) => v.pause === '잠시 끄기' && v.dot === 'dot busy active');
if (daemon.snapshot.paused !== false) fail('the daemon was not switched on again');

await daemon.close();
await until(
  'offline once the daemon is gone',
  (v) => v.dot === 'dot offline' && v.metric === '₩1,234,567',
);
await shot('live_offline');

// Back on another port with another token: the lock file tells the next attempt.
const gone = daemon.port;
daemon = await startDaemon({ lockPath, snapshot: snapshot(7000, 100) });
if (daemon.port === gone) fail('the daemon came back on the same port');
await until('found again', (v) => v.dot === 'dot online' && v.metric === '₩7,000');
await shot('live_back');
await daemon.close();
console.log('PASS live');
process.exit(0);
