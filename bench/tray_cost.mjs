// zok-tray against the webview floor (bench/webview_floor.cpp), measured alternately in one run,
// each round on a private Xvfb with fluxbox as its tray host, with warm profiles (every program
// starts once unmeasured first); medians of the rounds, each with its spread and its ratio:
//   - start-up: from exec to the page's document complete, zok-tray's dashboard (onboarded, the
//     stand-in daemon answering) against the bare 420x560 view;
//   - memory: PSS of the whole process tree one second after that point, in the same starts (and
//     the same with pages shared out within the tree only, which other programs do not change);
//   - live idle: CPU time of the process tree over 30 s after a 10 s settle, zok-tray's mini bar
//     with one run under way and the event stream open, nothing pushed, against the 380x44 view
//     whose page sets one line of text once a second.
//   node bench/tray_cost.mjs ZOK_TRAY WEBVIEW_FLOOR WEBVIEW_FLOOR_CLOCK [--runs N]
//
// Each round takes the X server lock of the desktop tests and lets it go at its end, so neither
// ever shares a display and a desktop test waits one round at most, not the whole run.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { DevtoolsSocket } from '../tests/desktop/devtools.mjs';
import { EMPTY_SNAPSHOT, startDaemon } from '../tests/fixtures/stand_in_daemon.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const FAKES = path.join(HERE, '..', 'tests', 'fixtures', 'desktop_fakes');
const LOCK_FILE = path.join(process.env.TMPDIR || '/tmp', 'zok-desktop-xserver.lock');
const LOCK_WAIT_S = 1200;
const SETTLE_MS = 10000;
const WINDOW_MS = 30000;
const MEMORY_AFTER_MS = 1000;
const PAGE_DEADLINE_MS = 60000;
const STOP_GRACE_MS = 10000;
const CLK_TCK = 100; // USER_HZ: what /proc/PID/stat counts in on Linux
const RUN_TITLE = '주문 내역 코드 검토';

function usage(message) {
  if (message) console.error(`tray_cost: ${message}`);
  console.error(
    'usage: node bench/tray_cost.mjs ZOK_TRAY WEBVIEW_FLOOR WEBVIEW_FLOOR_CLOCK [--runs N]',
  );
  process.exit(2);
}

const positional = [];
let runs = 7;
for (let i = 2; i < process.argv.length; i += 1) {
  const arg = process.argv[i];
  if (arg === '--runs') {
    runs = Number(process.argv[(i += 1)]);
    if (!Number.isInteger(runs) || runs < 1 || runs > 101)
      usage('--runs takes a whole number from 1 to 101');
  } else if (arg.startsWith('-')) {
    usage(`unknown option ${arg}`);
  } else {
    positional.push(path.resolve(arg));
  }
}
if (positional.length !== 3) usage();
const [trayBin, floorBin, clockBin] = positional;
for (const bin of positional) {
  try {
    fs.accessSync(bin, fs.constants.X_OK);
  } catch {
    usage(`${bin} is not an executable file`);
  }
}

// ---- Time, waiting and the way out

// Milliseconds since the epoch, with the fraction: the same clock as the page's
// performance.timeOrigin, so that a moment taken here and one taken in the page compare.
const now = () => performance.timeOrigin + performance.now();
const stop = new AbortController();

function sleep(ms) {
  return new Promise((resolve, reject) => {
    if (stop.signal.aborted) return reject(stop.signal.reason);
    const done = () => {
      clearTimeout(timer);
      stop.signal.removeEventListener('abort', quit);
    };
    const quit = () => {
      done();
      reject(stop.signal.reason);
    };
    const timer = setTimeout(
      () => {
        done();
        resolve();
      },
      Math.max(0, ms),
    );
    stop.signal.addEventListener('abort', quit, { once: true });
  });
}

// Ends a wait at once instead of being waited out.
class Fatal extends Error {}

// Polls check() until it gives a value other than null, undefined or false; fails naming what did
// not happen.
async function until(what, check, ms, every = 100) {
  const deadline = now() + ms;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last !== null && last !== undefined && last !== false) return last;
    } catch (error) {
      if (stop.signal.aborted) throw stop.signal.reason;
      if (error instanceof Fatal) throw error;
      last = error.message;
    }
    if (now() > deadline)
      throw new Error(`not within ${ms} ms: ${what} (last: ${JSON.stringify(last)})`);
    await sleep(every);
  }
}

// What has to be undone, newest last: each is undone in reverse order of its start.
const undo = [];
// Processes still running, for the last resort of a synchronous exit.
const live = new Set();

async function unwindTo(mark) {
  while (undo.length > mark) {
    const step = undo.pop();
    try {
      await step();
    } catch (error) {
      console.error(`tray_cost: clean-up: ${error.message}`);
    }
  }
}

process.on('exit', () => {
  for (const pid of live) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // gone already
    }
  }
});
for (const sig of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(sig, () => {
    if (stop.signal.aborted) return;
    console.error(`tray_cost: ${sig}, cleaning up`);
    stop.abort(new Error(`ended by ${sig}`));
    // However the clean-up goes, the run ends.
    setTimeout(() => process.exit(130), 60000).unref();
  });
}

// ---- Processes and their trees

function statOf(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
    // Fields from the third on: state, ppid, …, utime (14), stime, cutime, cstime, …, starttime (22).
    return {
      pid,
      ppid: Number(f[1]),
      ticks: Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]),
      start: f[19],
    };
  } catch {
    return null; // gone
  }
}

// The process and everything below it, the process first.
function tree(root) {
  const kids = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const s = statOf(Number(name));
    if (!s) continue;
    if (!kids.has(s.ppid)) kids.set(s.ppid, []);
    kids.get(s.ppid).push(s);
  }
  const top = statOf(root);
  if (!top) return [];
  const all = [top];
  for (let i = 0; i < all.length; i += 1) all.push(...(kids.get(all[i].pid) ?? []));
  return all;
}

// kB of proportional set size over the tree. A page that a process outside the tree maps too
// (another program on the same Qt WebEngine, say) counts for less the more processes map it, so
// the PSS of a tree changes with what else runs. The second figure shares each resident page out
// over the tree's own processes only: the tree's PSS on a machine where nothing else maps the same
// pages. It needs the page frame numbers of /proc/PID/pagemap (root), else it is null.
function treeMemory(root) {
  const members = tree(root);
  let pss = 0;
  for (const p of members) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${p.pid}/smaps_rollup`, 'utf8'));
      if (m) pss += Number(m[1]);
    } catch {
      // ended meanwhile
    }
  }
  return { pss, ownPss: ownPss(members), processes: members.length };
}

function ownPss(members) {
  const frames = [];
  const maps = new Map();
  for (const p of members) {
    const mine = [];
    let fd = null;
    try {
      const vmas = fs
        .readFileSync(`/proc/${p.pid}/smaps`, 'utf8')
        .matchAll(/^([0-9a-f]+)-([0-9a-f]+) [^\n]*\n(?:(?![0-9a-f]+-)[^\n]*\n)*?Rss:\s+(\d+) kB/gm);
      fd = fs.openSync(`/proc/${p.pid}/pagemap`, 'r');
      for (const [, from, to, rss] of vmas) {
        if (rss === '0') continue;
        const first = parseInt(from, 16) / 4096;
        const pages = parseInt(to, 16) / 4096 - first;
        const entries = Buffer.alloc(pages * 8);
        fs.readSync(fd, entries, 0, entries.length, first * 8);
        for (let i = 0; i < pages; i += 1) {
          const high = entries.readUInt32LE(i * 8 + 4);
          if (high >>> 31 === 0) continue; // not resident
          const frame = (high & 0x7fffff) * 2 ** 32 + entries.readUInt32LE(i * 8);
          if (frame === 0) return null; // frame numbers hidden: not root
          mine.push(frame);
          maps.set(frame, (maps.get(frame) ?? 0) + 1);
        }
      }
    } catch {
      // ended meanwhile
    } finally {
      if (fd !== null) fs.closeSync(fd);
    }
    frames.push(mine);
  }
  let kb = 0;
  for (const mine of frames) for (const frame of mine) kb += 4 / maps.get(frame);
  return kb;
}

// Clock ticks of CPU over the tree. A child's own time moves into its parent's cutime/cstime once
// the parent has waited for it, so a child that ends meanwhile is neither lost nor counted twice.
function treeTicks(root) {
  return tree(root).reduce((sum, p) => sum + p.ticks, 0);
}

function alive(p) {
  const s = statOf(p.pid);
  return !!s && s.start === p.start;
}

// Starts a process whose end is undone in reverse order, its output in WORK/LOG.log; stop() asks
// politely, then kills it and whatever it left of its tree.
function start(name, command, args, { work, log, env, extra = [] }) {
  const out = fs.openSync(path.join(work, `${log}.log`), 'a');
  let child;
  try {
    child = spawn(command, args, { env, stdio: ['ignore', out, out, ...extra] });
  } finally {
    fs.closeSync(out);
  }
  const exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => resolve({ code, signal }));
    child.once('error', (error) => resolve({ code: null, signal: null, error }));
  });
  if (child.pid) live.add(child.pid);
  exited.then(() => live.delete(child.pid));
  let stopped = null;
  const proc = {
    name,
    child,
    exited,
    async stop(grace = 5000) {
      if (!stopped) stopped = end(grace);
      return stopped;
    },
  };
  async function end(grace) {
    const below = child.pid ? tree(child.pid).slice(1) : [];
    if (child.exitCode === null && child.signalCode === null && child.pid) child.kill('SIGTERM');
    let outcome = await Promise.race([
      exited,
      new Promise((resolve) => setTimeout(resolve, grace)),
    ]);
    if (!outcome) {
      child.kill('SIGKILL');
      outcome = await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000))]);
      outcome = { ...(outcome ?? {}), killed: true };
    }
    // Helpers (the webview's own processes) go with their program; any left are ended here.
    const deadline = Date.now() + 5000;
    while (below.some(alive) && Date.now() < deadline)
      await new Promise((resolve) => setTimeout(resolve, 100));
    for (const p of below.filter(alive)) {
      try {
        process.kill(p.pid, 'SIGKILL');
      } catch {
        // gone meanwhile
      }
    }
    return outcome;
  }
  undo.push(() => proc.stop());
  return proc;
}

const ended = (proc) =>
  proc.child.exitCode !== null || proc.child.signalCode !== null || !proc.child.pid;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// ---- The display: the desktop tests' lock, Xvfb and fluxbox

async function takeLock() {
  // flock(1) holds the lock while its command runs; the command ends when our end of its input
  // closes, also when this process dies.
  const holder = spawn(
    'flock',
    ['-o', '-w', String(LOCK_WAIT_S), LOCK_FILE, 'sh', '-c', 'echo locked; exec cat >/dev/null'],
    { stdio: ['pipe', 'pipe', 'ignore'] },
  );
  if (holder.pid) live.add(holder.pid);
  let state = null;
  let failure = 'flock could not be started';
  const exited = new Promise((resolve) => {
    holder.once('exit', (code) => resolve(code));
    holder.once('error', () => resolve(-1));
  });
  exited.then((code) => {
    live.delete(holder.pid);
    if (code === 1) failure = `the X server lock was not free within ${LOCK_WAIT_S} s`;
    else if (code !== -1) failure = `flock ended with ${code}`;
    state ??= 'ended';
  });
  holder.stdout.once('data', () => (state ??= 'locked'));
  undo.push(async () => {
    holder.stdin.end();
    const code = await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000))]);
    if (code === undefined) holder.kill('SIGKILL');
  });
  const began = now();
  const notice = setTimeout(
    () => console.log(`  waiting for the X server lock ${LOCK_FILE}…`),
    2000,
  );
  try {
    await until(
      'the X server lock',
      () => {
        if (state === 'ended') throw new Fatal(failure);
        return state === 'locked';
      },
      (LOCK_WAIT_S + 10) * 1000,
    );
  } finally {
    clearTimeout(notice);
  }
  if (now() - began > 2000)
    console.log(`  got the X server lock after ${((now() - began) / 1000).toFixed(0)} s`);
}

function xprop(env, args) {
  return new Promise((resolve) => {
    const child = spawn('xprop', args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('error', () => resolve(null));
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code === 0 ? out : null);
    });
  });
}

async function startDisplay(work, env) {
  // -noreset: a server that resets when its last client leaves refuses the clients that come
  // meanwhile.
  const xvfb = start(
    'Xvfb',
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'],
    { work, log: 'xvfb', env, extra: ['pipe'] },
  );
  let number = '';
  xvfb.child.stdio[3]?.on('data', (chunk) => (number += chunk));
  await until(
    'Xvfb gives its display',
    () => {
      if (/^\d+\n/.test(number)) return true;
      if (ended(xvfb)) throw new Fatal('Xvfb ended at its start');
      return null;
    },
    10000,
  );
  const display = { ...env, DISPLAY: `:${number.trim()}` };
  // The number comes before the server is sure to take clients.
  await until(
    `Xvfb answers on ${display.DISPLAY}`,
    () => xprop(display, ['-root', '-len', '0']),
    10000,
  );

  const home = env.HOME;
  fs.mkdirSync(path.join(home, '.fluxbox'), { recursive: true });
  fs.writeFileSync(path.join(home, '.fluxbox/overlay'), 'background: none\n');
  fs.writeFileSync(
    path.join(home, '.fluxbox/init'),
    [
      'session.screen0.toolbar.visible: true',
      'session.screen0.toolbar.tools: systemtray, clock',
      'session.screen0.toolbar.placement: TopCenter',
      `session.styleOverlay: ${home}/.fluxbox/overlay`,
      'session.keyFile: /etc/X11/fluxbox/keys',
      '',
    ].join('\n'),
  );
  const wmUp = async () =>
    /window id/.test((await xprop(display, ['-root', '_NET_SUPPORTING_WM_CHECK'])) ?? '');
  // Under a loaded machine fluxbox was seen to give up at once; it is started again then.
  for (let attempt = 1; attempt <= 3; attempt += 1) {
    const wm = start('fluxbox', 'fluxbox', ['-rc', path.join(home, '.fluxbox/init')], {
      work,
      log: 'fluxbox',
      env: display,
    });
    const up = await until(
      'fluxbox is up or gone',
      async () => (await wmUp()) || ended(wm),
      10000,
    ).catch((error) => {
      if (stop.signal.aborted) throw error;
      return false;
    });
    if (up && (await wmUp())) return display;
  }
  throw new Error('fluxbox did not start');
}

// One round on a display of its own, under the lock; everything it started ends with it.
async function onDisplay(work, env, body) {
  const mark = undo.length;
  try {
    await takeLock();
    const display = await startDisplay(work, env);
    return await body(display);
  } finally {
    await unwindTo(mark);
  }
}

// ---- The DevTools protocol: a small client (Playwright cannot attach to this Qt's Chromium)

async function getJson(url) {
  const response = await fetch(url, { signal: AbortSignal.timeout(2000) });
  return response.json();
}

async function pageTarget(port, origin, proc) {
  return until(
    `a page at ${origin} on DevTools port ${port}`,
    async () => {
      if (ended(proc)) throw new Fatal(`${proc.name} ended early: see its log`);
      const list = await getJson(`http://127.0.0.1:${port}/json/list`);
      return list.find((t) => t.type === 'page' && t.url.startsWith(origin)) ?? null;
    },
    PAGE_DEADLINE_MS,
    50,
  );
}

// When the document became complete, on the page's own clock: the navigation's domComplete is
// stamped as readyState turns "complete", so when the question is asked (a poll of /json/list
// every 50 ms, then one Runtime.evaluate that waits in the page) does not change the answer.
// {other: URL} while the target still shows another document than ours.
const COMPLETE = (origin) => `new Promise((resolve) => {
  if (!location.href.startsWith(${JSON.stringify(origin)})) return resolve({ other: location.href });
  const stamp = () => {
    const nav = performance.getEntriesByType('navigation')[0];
    if (!nav || !(nav.domComplete > 0)) return false;
    resolve({ at: performance.timeOrigin + nav.domComplete, visible: document.visibilityState });
    return true;
  };
  const onChange = () => {
    if (document.readyState !== 'complete' || stamp()) return;
    addEventListener('load', () => setTimeout(stamp), { once: true });
  };
  if (document.readyState === 'complete') onChange();
  else document.addEventListener('readystatechange', onChange);
})`;

// ---- The programs

const ZOK_ORIGIN = 'zok://localhost/';
const FLOOR_ORIGIN = 'qrc:';

// Where the window was left and in which mode; the rest as a first save writes it.
function writeTrayState(dataDir, mini) {
  const state = {
    x: 100,
    y: 100,
    mini,
    snap_enabled: true,
    bottom_center_margin: 104,
    auto_collapse_sec: 4,
    hud_opacity: 'translucent',
  };
  fs.writeFileSync(path.join(dataDir, 'tray-state.json'), JSON.stringify(state));
}

// zok-tray's page as the runner needs it: the mode shown, the status line, the dot, whether the
// setup or the notice of the environment check shows.
const ZOK_VIEW = `(() => {
  const shell = document.getElementById('shell').classList;
  return {
    setup: shell.contains('onboarding-open'),
    mini: shell.contains('mini'),
    text: document.getElementById('hudText').textContent,
    dot: document.getElementById('hudDot').className,
    envNotice: !document.getElementById('envBanner').classList.contains('hidden'),
  };
})()`;

// Starts one program, reads its start-up and optionally its memory, hands over to the caller's
// check and measure, and ends it.
async function session(ctx, display, program, { memory = false, idle = null, warm = null } = {}) {
  const mark = undo.length;
  try {
    if (program.mini !== undefined) writeTrayState(ctx.dataDir, program.mini);
    const port = await freePort();
    const env = { ...display, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` };
    const began = now();
    const proc = start(program.name, program.bin, [], { work: ctx.work, log: program.key, env });
    const target = await pageTarget(port, program.origin, proc);
    const page = await DevtoolsSocket.open(target);
    undo.push(() => page.close());
    const complete = await until(
      `${program.name}'s document complete`,
      async () => {
        const r = await page.eval(COMPLETE(program.origin), 5000);
        if (r.other !== undefined) throw new Error(`the page shows ${r.other}`);
        return r;
      },
      PAGE_DEADLINE_MS,
      50,
    );
    if (complete.at > now() + 5)
      throw new Error('the page stamped its document complete in the future');
    if (complete.visible !== 'visible')
      throw new Error(`${program.name}'s page is ${complete.visible}`);
    const result = { startupMs: complete.at - began };
    if (memory) {
      await sleep(complete.at + MEMORY_AFTER_MS - now());
      result.memory = treeMemory(proc.child.pid);
    }
    if (warm) {
      await warm(page);
    } else if (program.check) {
      await program.check(page);
    }
    if (idle) {
      await idle.ready(page);
      // Nobody attached while the tree idles.
      page.close();
      await sleep(SETTLE_MS);
      const before = treeTicks(proc.child.pid);
      const from = now();
      await sleep(WINDOW_MS);
      const after = treeTicks(proc.child.pid);
      const span = now() - from;
      result.cpuMs = ((after - before) * 1000) / CLK_TCK;
      result.cpuShare = result.cpuMs / span;
      const again = await DevtoolsSocket.open(await pageTarget(port, program.origin, proc));
      undo.push(() => again.close());
      await idle.still(again);
    }
    const outcome = await proc.stop(STOP_GRACE_MS);
    if (outcome.killed || outcome.code !== 0)
      throw new Error(`${program.name} ended with ${JSON.stringify(outcome)}`);
    return result;
  } finally {
    await unwindTo(mark);
  }
}

// ---- Figures

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
}

function loadavg() {
  return fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).map(Number);
}

// The ratio of the medians, and the spread of the rounds' own ratios: the two runs of a round
// share the display and about the same moment's load, and for PSS the same other processes that
// map the same libraries.
function line(label, unit, digits, tray, floor) {
  const show = (v) => v.toFixed(digits);
  const side = (v) =>
    `${show(median(v))} ${unit} (${show(Math.min(...v))}–${show(Math.max(...v))})`;
  const rounds = tray.map((v, i) => v / floor[i]);
  const ratio =
    `${(median(tray) / median(floor)).toFixed(3)}× (rounds ${Math.min(...rounds).toFixed(2)}–` +
    `${Math.max(...rounds).toFixed(2)}, median ${median(rounds).toFixed(3)})`;
  return `${label.padEnd(38)} zok-tray ${side(tray).padEnd(26)} floor ${side(floor).padEnd(26)} ratio ${ratio}`;
}

// ---- The run

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zok-tray-cost-'));
  undo.push(() => fs.rmSync(work, { recursive: true, force: true }));
  const home = path.join(work, 'home');
  const dataDir = path.join(work, 'data');
  const runtimeDir = path.join(work, 'run');
  for (const dir of [
    home,
    dataDir,
    path.join(home, '.config'),
    path.join(home, '.local/share'),
    path.join(home, '.cache'),
  ])
    fs.mkdirSync(dir, { recursive: true });
  fs.mkdirSync(runtimeDir, { mode: 0o700 });
  fs.mkdirSync(path.join(work, 'no-runtime'));
  // The environment check passes on the fake Node.js 22, so the page leaves the mini bar alone.
  fs.writeFileSync(path.join(work, 'node-version'), 'v22.12.0\n');

  const inherited = { ...process.env };
  for (const name of Object.keys(inherited)) {
    if (/^(ZOK_|FAKE_|XDG_)/.test(name)) delete inherited[name];
  }
  for (const name of [
    'WAYLAND_DISPLAY',
    'DBUS_SESSION_BUS_ADDRESS',
    'QT_QPA_PLATFORM',
    'DISPLAY',
    'LOCALAPPDATA',
    'QTWEBENGINE_REMOTE_DEBUGGING',
    'QTWEBENGINE_DISABLE_SANDBOX',
  ])
    delete inherited[name];
  // The same for both programs: a private home, the stand-in daemon's lock file (and
  // tray-state.json beside it), no daemon runtime to start, the fake node and winget first.
  const env = {
    ...inherited,
    HOME: home,
    XDG_RUNTIME_DIR: runtimeDir,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    ZOK_DATA_DIR: dataDir,
    ZOK_DAEMON_LOCK: path.join(dataDir, 'daemon.lock'),
    ZOK_APP_ROOT: path.join(work, 'no-runtime'),
    PATH: `${FAKES}:${process.env.PATH}`,
    FAKE_NODE_VERSION_FILE: path.join(work, 'node-version'),
    FAKE_NODE_LOG: path.join(work, 'node-runs.log'),
    FAKE_WINGET_LOG: path.join(work, 'winget-runs.log'),
  };

  const started = Date.now();
  const daemon = await startDaemon({
    lockPath: env.ZOK_DAEMON_LOCK,
    snapshot: {
      ...structuredClone(EMPTY_SNAPSHOT),
      activeRuns: [
        {
          runId: 'live-1',
          provider: 'claude',
          label: 'review',
          humanTitle: RUN_TITLE,
          startedAt: started - 42000,
          status: 'active',
        },
      ],
    },
  });
  undo.push(() => daemon.close());
  const ctx = { work, dataDir };

  const tray = {
    key: 'zok-tray',
    name: 'zok-tray',
    bin: trayBin,
    origin: ZOK_ORIGIN,
    mini: false,
    async check(page) {
      const v = await page.eval(ZOK_VIEW);
      if (v.setup || v.mini)
        throw new Error(`zok-tray should show the dashboard: ${JSON.stringify(v)}`);
    },
  };
  // Its mode comes a moment after the document, once the page has the saved state: trayIdle waits.
  const trayMini = { ...tray, key: 'zok-tray-mini', mini: true, check: null };
  const floorCheck = async (page) => {
    const title = await page.eval('document.title');
    if (title !== 'floor')
      throw new Error(`the floor shows a page titled ${JSON.stringify(title)}`);
  };
  const floor = {
    key: 'floor',
    name: 'webview_floor',
    bin: floorBin,
    origin: FLOOR_ORIGIN,
    check: floorCheck,
  };
  const clock = {
    key: 'floor-clock',
    name: 'webview_floor_clock',
    bin: clockBin,
    origin: FLOOR_ORIGIN,
    check: floorCheck,
  };

  const busyLine = new RegExp(`^${RUN_TITLE} · (\\d+)s$`);
  const trayIdle = {
    async ready(page) {
      const v = await until(
        'the mini bar with the run under way, the check passed and the stream open',
        async () => {
          const view = await page.eval(ZOK_VIEW);
          return !view.setup &&
            view.mini &&
            !view.envNotice &&
            view.dot === 'dot busy active' &&
            busyLine.test(view.text) &&
            daemon.streams >= 1
            ? view
            : null;
        },
        30000,
      );
      this.seconds = Number(busyLine.exec(v.text)[1]);
    },
    async still(page) {
      const v = await page.eval(ZOK_VIEW);
      const m = busyLine.exec(v.text);
      if (!v.mini || !m || daemon.streams < 1)
        throw new Error(
          `the mini bar changed while idling: ${JSON.stringify(v)}, ${daemon.streams} stream(s)`,
        );
      if (Number(m[1]) < this.seconds + (SETTLE_MS + WINDOW_MS) / 1000 - 2)
        throw new Error(`the clock stood still: ${v.text}`);
    },
  };
  const clockIdle = {
    text: (page) => page.eval(`document.getElementById('line').textContent`),
    async ready(page) {
      this.first = await until('the clock line', () => this.text(page), 10000);
    },
    async still(page) {
      const text = await this.text(page);
      if (text === this.first) throw new Error(`the clock stood still: ${text}`);
    },
  };

  const loads = [];
  const round = async (body) => {
    loads.push(loadavg()[0]);
    return onDisplay(work, env, body);
  };

  console.log(
    `zok-tray against the webview floor, ${runs} rounds; ` +
      `load average ${loadavg().join(' ')} on ${os.cpus().length} CPUs`,
  );
  console.log('warm-up: one unmeasured start of each program');
  await round(async (display) => {
    // The first start is the first run; from here on the profile is an onboarded one.
    await session(ctx, display, tray, {
      warm: (page) => page.eval(`(localStorage.setItem('zok_onboarded_v1', '1'), true)`),
    });
    await session(ctx, display, floor);
    await session(ctx, display, clock);
  });

  const startup = { tray: [], floor: [] };
  const memory = { tray: [], floor: [] };
  const ownMemory = { tray: [], floor: [] };
  const idle = { tray: [], floor: [] };
  // Alternate rounds start with the other program, so neither always meets the fresher display.
  const pair = (i, a, b) => (i % 2 === 0 ? [a, b] : [b, a]);

  for (let i = 0; i < runs; i += 1) {
    await round(async (display) => {
      for (const [side, program] of pair(i, ['tray', tray], ['floor', floor])) {
        const r = await session(ctx, display, program, { memory: true });
        startup[side].push(r.startupMs);
        memory[side].push(r.memory.pss / 1024);
        ownMemory[side].push(r.memory.ownPss === null ? NaN : r.memory.ownPss / 1024);
        console.log(
          `  start-up ${i + 1}/${runs} ${program.name.padEnd(20)} ${r.startupMs.toFixed(1).padStart(7)} ms  ` +
            `PSS ${(r.memory.pss / 1024).toFixed(1).padStart(6)} MiB (within the tree ` +
            `${(r.memory.ownPss / 1024).toFixed(1)}) over ${r.memory.processes} processes`,
        );
      }
    });
  }
  for (let i = 0; i < runs; i += 1) {
    await round(async (display) => {
      for (const [side, program, check] of pair(
        i,
        ['tray', trayMini, trayIdle],
        ['floor', clock, clockIdle],
      )) {
        const r = await session(ctx, display, program, { idle: check });
        idle[side].push(r.cpuMs);
        console.log(
          `  live idle ${i + 1}/${runs} ${program.name.padEnd(20)} ${r.cpuMs.toFixed(0).padStart(5)} ms CPU ` +
            `over ${WINDOW_MS / 1000} s (${(100 * r.cpuShare).toFixed(2)} % of a core)`,
        );
      }
    });
  }
  loads.push(loadavg()[0]);

  console.log('');
  console.log(`medians of ${runs} (min–max):`);
  console.log(line('start-up, exec to document complete', 'ms', 1, startup.tray, startup.floor));
  console.log(line('memory, PSS of the tree after 1 s', 'MiB', 1, memory.tray, memory.floor));
  console.log(line('  shared out within the tree only', 'MiB', 1, ownMemory.tray, ownMemory.floor));
  console.log(
    line(
      `live idle, CPU over ${WINDOW_MS / 1000} s after ${SETTLE_MS / 1000} s`,
      'ms',
      0,
      idle.tray,
      idle.floor,
    ),
  );
  console.log(
    `1-minute load average at the rounds: ${Math.min(...loads).toFixed(2)}–${Math.max(...loads).toFixed(2)} ` +
      `(median ${median(loads).toFixed(2)}) on ${os.cpus().length} CPUs`,
  );
}

let code = 0;
try {
  await main();
} catch (error) {
  console.error(`tray_cost: ${error.message}`);
  code = stop.signal.aborted ? 130 : 1;
} finally {
  await unwindTo(0);
}
process.exit(code);
