// The first start of zok-tray end to end, on the X server and window manager that
// desktop_test.sh has set up: a machine without Node.js (fake node and winget first on PATH),
// the stand-in daemon with runs under way and finished, the setup walked by pointer clicks into
// the mini bar with live figures, the history tab, and a second start in the saved mode.
//   node first_run.mjs ZOK_TRAY WORK SHOTS
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { EMPTY_SNAPSHOT, startDaemon } from '../fixtures/stand_in_daemon.mjs';
import { Page, clickOn, fail, mainWindow, pointTo, sleep, until, x } from './devtools.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const [trayBin, work, shots] = process.argv.slice(2);

async function shot(name) {
  await sleep(600); // the last frame painted
  const file = path.join(shots, `${name}.png`);
  x('import', '-window', 'root', file);
  console.log(`screenshot: ${file}`);
}

// ---- The machine: fake node and winget, the runtime's install script beside a copy of the
// program, a Claude plan to detect, and the daemon

const appDir = path.join(work, 'app');
fs.mkdirSync(path.join(appDir, 'runtime/src/cli'), { recursive: true });
fs.copyFileSync(trayBin, path.join(appDir, 'zok-tray'));
fs.chmodSync(path.join(appDir, 'zok-tray'), 0o755);
fs.writeFileSync(
  path.join(appDir, 'runtime/src/cli/zok.ts'),
  '// the runtime install step (run by the fake node)\n',
);
const home = process.env.HOME;
fs.mkdirSync(path.join(home, '.claude'), { recursive: true });
fs.writeFileSync(
  path.join(home, '.claude/.credentials.json'),
  JSON.stringify({
    claudeAiOauth: { subscriptionType: 'max', rateLimitTier: 'default_claude_max_5x' },
  }),
);
const fakes = {
  FAKE_NODE_VERSION_FILE: path.join(work, 'node-version'),
  FAKE_NODE_LOG: path.join(work, 'node-runs.log'),
  FAKE_WINGET_LOG: path.join(work, 'winget-runs.log'),
};
const dataDir = process.env.ZOK_DATA_DIR;
fs.mkdirSync(dataDir, { recursive: true });

const started = Date.now();
const finished = (n, minutesAgo, title, status, wallTimeMs, verification = 'PASS') => ({
  runId: `done-${n}`,
  provider: 'claude',
  model: 'claude-sonnet-4-5',
  label: 'edit',
  stage: 'write',
  humanTitle: title,
  startedAt: started - minutesAgo * 60000,
  endedAt: started - minutesAgo * 60000 + wallTimeMs,
  status,
  wallTimeMs,
  verification: { status: verification },
});
const recentRuns = [
  finished(3, 4, '결제 화면 문구 정리', 'ok', 14200),
  finished(2, 19, 'Clean up imports', 'ok', 48600),
  finished(1, 37, '회원가입 입력값 검증', 'ok', 77800, 'FAIL'),
  finished(0, 52, '배포 스크립트 빌드 확인', 'error', 61300),
];
const snapshot = {
  ...structuredClone(EMPTY_SNAPSHOT),
  activeRuns: [
    {
      runId: 'live-1',
      provider: 'claude',
      label: 'review',
      humanTitle: '주문 내역 코드 검토',
      startedAt: started - 42000,
      status: 'active',
    },
  ],
  recentRuns,
  savings: {
    todaySavedCostKrw: 1840,
    totalRuns: 4,
    totalUsage: { effectiveTokens: 131000, estimatedCostKrw: 5843 },
    tier1Observed: { savedTokens: 61200, savedCostKrw: 2730 },
    tier2Baseline: { hasBaseline: true, savedCostKrw: 9282 },
  },
};
const daemon = await startDaemon({ lockPath: path.join(dataDir, 'daemon.lock'), snapshot });

let tray = null;
function startTray(port) {
  const log = fs.openSync(path.join(work, `tray-${port}.log`), 'a');
  tray = spawn(path.join(appDir, 'zok-tray'), [], {
    env: {
      ...process.env,
      ...fakes,
      PATH: `${path.join(HERE, '..', 'fixtures', 'desktop_fakes')}:${process.env.PATH}`,
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    },
    stdio: ['ignore', log, log],
  });
  return tray;
}

async function stopTray() {
  const ended = new Promise((resolve) =>
    tray.once('exit', (code, signal) => resolve({ code, signal })),
  );
  tray.kill('SIGTERM');
  const outcome = await Promise.race([ended, sleep(10000).then(() => null)]);
  if (!outcome) {
    tray.kill('SIGKILL');
    fail('zok-tray did not end on SIGTERM');
  }
  if (outcome.code !== 0) fail(`zok-tray ended with ${JSON.stringify(outcome)}`);
  tray = null;
}

function freePort() {
  return Number(x(process.execPath, path.join(HERE, 'cdp.mjs'), 'free-port').trim());
}

const view = (page) =>
  page.eval(`(() => {
  const shell = document.getElementById('shell').classList;
  return shell.contains('onboarding-open') ? 'setup' : shell.contains('mini') ? 'mini' : 'dash';
})()`);
const stepShown = (page) => page.eval(`document.querySelector('.ob-step.active').dataset.step`);

async function expectText(page, id, want) {
  await until(async () => (await page.text(id)) === want, `#${id} reads ${JSON.stringify(want)}`);
}

async function scenario() {
  // ---- First start: Node.js is missing, the setup opens at step 1
  let port = freePort();
  startTray(port);
  let page = await Page.open(port);
  await until(async () => (await view(page)) === 'setup', 'the setup view on a first start');
  await expectText(page, 'obEnvStatus', 'Node.js 22 이상이 필요해요.');
  await until(mainWindow, 'the main window');
  await shot('first_run_1_check');

  // Install: winget brings Node.js, the runtime's install step links the IDE, the daemon answers;
  // the page checks again and goes on to step 2 by itself.
  await clickOn(page, '#obInstall');
  await until(async () => (await stepShown(page)) === '2', 'step 2 after the install', 60000);
  await expectText(page, 'obToolStatus', '도구 연결 설정을 마쳤어요.');
  if (
    !fs.readFileSync(fakes.FAKE_WINGET_LOG, 'utf8').includes('install -e --id OpenJS.NodeJS.LTS')
  ) {
    fail('winget did not install Node.js');
  }
  if (!fs.readFileSync(fakes.FAKE_NODE_LOG, 'utf8').includes('zok.ts install'))
    fail('the IDE step did not run');
  await shot('first_run_2_link');

  await clickOn(page, '#obNext2');
  await until(async () => (await stepShown(page)) === '3', 'step 3');
  // The plan the check read from the Claude credentials.
  await until(
    async () =>
      (await page.eval(`document.querySelector('#obPlanMount .plan-tag').textContent`)) ===
      '자동 감지 · Claude Max 5× ($100)',
    'the detected plan in step 3',
  );
  await shot('first_run_3_plan');

  // Start: the mini bar, with the daemon's figures and its run under way.
  await clickOn(page, '#obStart');
  await until(async () => {
    const win = mainWindow();
    return win && win.w === 380 && win.h === 44 && (await view(page)) === 'mini';
  }, 'the mini bar at 380x44');
  await until(
    async () => /^주문 내역 코드 검토 · \d+s$/.test(await page.text('hudText')),
    'the run under way in the mini bar',
  );
  // ₩9,282 saved against the baseline is $6.40 of the detected $100 plan.
  await expectText(page, 'hudMetric', '6.4%');
  if ((await page.eval(`document.getElementById('hudDot').className`)) !== 'dot busy active') {
    fail("the mini bar's dot does not show the run under way");
  }
  await shot('first_run_4_mini');

  // Live: the run ends on the daemon, and the bar follows the stream.
  const next = daemon.snapshot;
  next.recentRuns = [
    { ...next.activeRuns[0], status: 'ok', endedAt: Date.now(), wallTimeMs: 42000 },
    ...next.recentRuns,
  ];
  next.activeRuns = [];
  // A push meets only the streams open at the time; this document has opened no other.
  await daemon.waitForStreams(1, 20000);
  daemon.pushSnapshot(next);
  await expectText(page, 'hudText', '대기 중 · 오늘 ₩1,840 절약');
  await shot('first_run_5_idle');

  // The history tab: the daemon's finished runs, newest first.
  await pointTo(page, '#hudText');
  await clickOn(page, '#hExpand');
  await until(async () => (await view(page)) === 'dash', 'the dashboard');
  await clickOn(page, '.tab[data-tab=history]');
  const rows = await until(async () => {
    const list = await page.eval(`Array.from(document.querySelectorAll('#histList .hist-row'),
      (r) => Array.from(r.children, (c) => c.textContent).slice(1).join(' | '))`);
    return list.length === 5 ? list : null;
  }, 'five rows in the history');
  const want = [
    '주문 내역 코드 검토 | 42.0s | 완료',
    '결제 화면 문구 정리 | 14.2s | 완료',
    '파일 수정 | 48.6s | 완료',
    '회원가입 입력값 검증 | 77.8s | 실패',
    '배포 스크립트 빌드 확인 | 61.3s | 실패',
  ];
  if (JSON.stringify(rows) !== JSON.stringify(want)) fail(`history rows ${JSON.stringify(rows)}`);
  const totals = await Promise.all(['uUsed', 'uSaved', 'uCost'].map((id) => page.text(id)));
  if (JSON.stringify(totals) !== JSON.stringify(['131.0k', '61.2k', '₩5,843'])) {
    fail(`history totals ${JSON.stringify(totals)}`);
  }
  await shot('first_run_6_history');

  // Back to the mini bar, then quit: the mini mode is what the tray saved.
  await clickOn(page, '#btnMode');
  await until(async () => (await view(page)) === 'mini', 'the mini bar again');
  page.close();
  await stopTray();

  // ---- Second start: straight to the saved mode, no setup.
  port = freePort();
  startTray(port);
  page = await Page.open(port);
  await until(async () => {
    const win = mainWindow();
    return win && win.w === 380 && win.h === 44 && (await view(page)) === 'mini';
  }, 'the second start in the mini bar');
  await expectText(page, 'hudText', '대기 중 · 오늘 ₩1,840 절약');
  await expectText(page, 'hudMetric', '6.4%');
  const setupOpen = await page.eval(
    `document.getElementById('shell').classList.contains('onboarding-open')`,
  );
  if (setupOpen) fail('the setup opened again');
  await shot('first_run_7_second_start');
  page.close();
  await stopTray();
}

try {
  await scenario();
  console.log('first run: PASS');
} catch (error) {
  console.error(`first run: FAIL: ${error.message}`);
  process.exitCode = 1;
} finally {
  if (tray) tray.kill('SIGKILL');
  await daemon.close();
}
