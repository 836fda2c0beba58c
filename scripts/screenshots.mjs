// The README's pictures, taken from the real window over the labelled sample of scripts/run: the
// first-run setup, the mini bar and the dashboard's three tabs. Run by scripts/screenshots, on the
// X server it has started.
//   node scripts/screenshots.mjs ZOK_TRAY WORK OUT_DIR
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Page, clickOn, mainWindow, pointTo, sleep, until, x } from '../tests/desktop/devtools.mjs';
import { startDaemon } from '../tests/fixtures/stand_in_daemon.mjs';
import { sampleSnapshot, startSample } from '../tests/fixtures/sample_runs.mjs';

const ROOT = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const FAKES = path.join(ROOT, 'tests/fixtures/desktop_fakes');
const [trayBin, work, out] = process.argv.slice(2);

// A copy of the program with the runtime's install script beside it, so the setup's link step
// runs (the fake node answers it); Node.js 22 is there from the start.
const appDir = path.join(work, 'app');
fs.mkdirSync(path.join(appDir, 'runtime/src/cli'), { recursive: true });
fs.copyFileSync(trayBin, path.join(appDir, 'zok-tray'));
fs.chmodSync(path.join(appDir, 'zok-tray'), 0o755);
fs.writeFileSync(path.join(appDir, 'runtime/src/cli/zok.ts'), '// run by the fake node\n');
fs.writeFileSync(path.join(work, 'node-version'), 'v22.11.0\n');
const home = process.env.HOME;
fs.mkdirSync(path.join(home, '.claude'), { recursive: true });
fs.writeFileSync(
  path.join(home, '.claude/.credentials.json'),
  JSON.stringify({
    claudeAiOauth: { subscriptionType: 'max', rateLimitTier: 'default_claude_max_5x' },
  }),
);

const lockPath = process.env.ZOK_DAEMON_LOCK;
fs.mkdirSync(path.dirname(lockPath), { recursive: true });
const daemon = await startDaemon({ lockPath, snapshot: sampleSnapshot(Date.now()) });
const stopSample = startSample(daemon);

const port = Number(
  x(process.execPath, path.join(ROOT, 'tests/desktop/cdp.mjs'), 'free-port').trim(),
);
const log = fs.openSync(path.join(work, 'tray.log'), 'a');
const tray = spawn(path.join(appDir, 'zok-tray'), [], {
  env: {
    ...process.env,
    FAKE_NODE_VERSION_FILE: path.join(work, 'node-version'),
    FAKE_NODE_LOG: path.join(work, 'node-runs.log'),
    FAKE_WINGET_LOG: path.join(work, 'winget-runs.log'),
    PATH: `${FAKES}:${process.env.PATH}`,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
  },
  stdio: ['ignore', log, log],
});

// The window alone, a few pixels of the desktop around it.
async function shot(name) {
  await sleep(800); // the last frame painted
  const win = await until(mainWindow, 'the main window');
  const pad = 8;
  const file = path.join(out, `${name}.png`);
  x(
    'import',
    '-window',
    'root',
    '-crop',
    `${win.w + 2 * pad}x${win.h + 2 * pad}+${Math.max(0, win.x - pad)}+${Math.max(0, win.y - pad)}`,
    '+repage',
    file,
  );
  console.log(`screenshot: ${file}`);
}

const view = (page) =>
  page.eval(`(() => {
  const shell = document.getElementById('shell').classList;
  return shell.contains('onboarding-open') ? 'setup' : shell.contains('mini') ? 'mini' : 'dash';
})()`);

try {
  const page = await Page.open(port);
  await until(async () => (await view(page)) === 'setup', 'the setup on a first start');
  await until(() => page.centre('#obNext1'), 'the environment check passed', 30000);
  await shot('setup');
  await clickOn(page, '#obNext1');
  await clickOn(page, '#obNext2');
  await clickOn(page, '#obStart');
  await until(async () => {
    const win = mainWindow();
    return win && win.w === 380 && win.h === 44 && (await view(page)) === 'mini';
  }, 'the mini bar');
  await until(
    async () => (await page.text('hudText')).includes('[예시]'),
    'a sample run in the mini bar',
  );
  await shot('mini');
  await pointTo(page, '#hudText');
  await clickOn(page, '#hExpand');
  await until(async () => (await view(page)) === 'dash', 'the dashboard');
  // The pointer stays on the window, so the dashboard does not fold back meanwhile.
  await pointTo(page, '#btnMode');
  await shot('dashboard-home');
  for (const tab of ['history', 'settings']) {
    await clickOn(page, `.tab[data-tab=${tab}]`);
    await shot(`dashboard-${tab}`);
  }
  page.close();
} finally {
  tray.kill('SIGTERM');
  stopSample();
  await daemon.close();
}
