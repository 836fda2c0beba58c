// One figure pass of the page in headless Chromium: a snapshot with 200 recent runs (20 active)
// against one with 20 (2 active). Reports the script time of the pass, and the layouts the pass
// and its next frame cause (the window-height fit reads the layout once).
//   node bench/render_runs.mjs [PASSES]
import { launchBrowser, startServer } from '../tests/page/harness.mjs';

const PASSES = Number(process.argv[2] || 60);

// Runs in the page before its script: a bridge, a daemon that answers from memory, and a
// stream whose "snapshot" events the bench sends itself.
function standIns() {
  const bench = { sources: [], snapshot: null };
  window.__bench = bench;
  window.appBridge = {
    invoke(name) {
      if (name === 'get_daemon_info')
        return Promise.resolve({ port: 9, token: 'bench-token-0123456789' });
      if (name === 'check_environment') return Promise.resolve({ node_ok: true, winget_ok: true });
      if (name === 'get_tray_ui_state') {
        return Promise.resolve({
          x: 0,
          y: 0,
          mini: false,
          snap_enabled: true,
          bottom_center_margin: 104,
          auto_collapse_sec: 0,
          hud_opacity: 'translucent',
        });
      }
      return Promise.resolve(null);
    },
  };
  window.fetch = async (url) => {
    const body = String(url).endsWith('/auth/sse-ticket') ? { ticket: 'bench' } : bench.snapshot;
    return new Response(JSON.stringify(body), {
      status: 200,
      headers: { 'Content-Type': 'application/json' },
    });
  };
  window.EventSource = class extends EventTarget {
    constructor(url) {
      super();
      this.url = url;
      bench.sources.push(this);
    }
    close() {}
  };
  // The second's repaint is no part of the pass.
  window.setInterval = () => 0;
  localStorage.setItem('zok_onboarded_v1', '1');
}

function snapshot(recent, active, salt) {
  const now = Date.now();
  const run = (i, status) => ({
    runId: `run-${salt}-${i}`,
    provider: 'claude',
    model: 'claude-sonnet-4-5',
    label: ['review', 'test', 'fix', 'edit'][i % 4],
    stage: 'write',
    humanTitle: i % 3 === 0 ? `결제 모듈 정리 ${i}` : `Clean up src/module-${i}`,
    startedAt: now - i * 61000,
    endedAt: now - i * 61000 + 14200,
    status,
    wallTimeMs: 14200 + i,
    verification: { status: i % 5 === 0 ? 'FAIL' : 'PASS' },
  });
  const activeRuns = Array.from({ length: active }, (_, i) => run(i, 'active'));
  const recentRuns = Array.from({ length: recent }, (_, i) => run(i, i < active ? 'active' : 'ok'));
  return {
    paused: false,
    activeRuns,
    recentRuns,
    savings: {
      totalRuns: recent,
      todaySavedCostKrw: 1840,
      totalUsage: { effectiveTokens: 131000, estimatedCostKrw: 5843 },
      tier1Observed: { savedTokens: 61200, savedCostKrw: 2730 },
      tier2Baseline: { hasBaseline: true, savedCostKrw: 9282 },
    },
  };
}

// In the page: one "snapshot" event, then the next frame, where the fit measures.
function onePass(text) {
  window.__bench.sources.at(-1).dispatchEvent(new MessageEvent('snapshot', { data: text }));
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

// In the page: the mean script time of a pass over many in a row (the clock's grain is coarse),
// and that of parsing the event's text, which the pass includes.
function timedPasses([texts, count]) {
  const source = window.__bench.sources.at(-1);
  let start = performance.now();
  for (let i = 0; i < count; i += 1) JSON.parse(texts[i % 2]);
  const parse = (performance.now() - start) / count;
  start = performance.now();
  for (let i = 0; i < count; i += 1)
    source.dispatchEvent(new MessageEvent('snapshot', { data: texts[i % 2] }));
  return { pass: (performance.now() - start) / count, parse };
}

async function measure(page, cdp, recent, active) {
  const texts = [0, 1].map((salt) => JSON.stringify(snapshot(recent, active, salt)));
  const layouts = [];
  let layoutMs = 0;
  for (let i = 0; i < PASSES; i += 1) {
    const before = await metrics(cdp);
    await page.evaluate(onePass, texts[i % 2]);
    const after = await metrics(cdp);
    layouts.push(after.LayoutCount - before.LayoutCount);
    layoutMs += (after.LayoutDuration - before.LayoutDuration) * 1000;
  }
  const times = [];
  for (let round = 0; round < 5; round += 1)
    times.push(await page.evaluate(timedPasses, [texts, 200]));
  const best = times.reduce((a, b) => (b.pass < a.pass ? b : a));
  const rows = await page.evaluate(() => [
    document.querySelectorAll('#activeList .run-row').length,
    document.querySelectorAll('#histList .hist-row').length,
  ]);
  return {
    recent,
    active,
    rows,
    script: best.pass,
    parse: best.parse,
    layoutMs: layoutMs / PASSES,
    layouts: Math.max(...layouts.slice(2)),
  };
}

async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.map((m) => [m.name, m.value]));
}

const browser = await launchBrowser();
const server = await startServer({ policyIn: 'meta' });
try {
  const context = await browser.newContext({ viewport: { width: 420, height: 560 } });
  const page = await context.newPage();
  await page.addInitScript(standIns);
  await page.goto(server.url);
  await page.waitForFunction(() => window.__bench.sources.length > 0, null, { timeout: 10000 });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const small = await measure(page, cdp, 20, 2);
  const large = await measure(page, cdp, 200, 20);
  for (const r of [small, large]) {
    console.log(
      `${String(r.recent).padStart(3)} recent (${String(r.active).padStart(2)} active; rows ${r.rows[0]} + ${r.rows[1]}):` +
        ` script ${r.script.toFixed(3)} ms a pass (best of 5 x 200; parsing ${r.parse.toFixed(3)} ms of it),` +
        ` layout ${r.layoutMs.toFixed(3)} ms, at most ${r.layouts} layout(s) a pass (${PASSES} passes)`,
    );
  }
  console.log(
    `time ratio 200/20: ${(large.script / small.script).toFixed(2)} (run count ratio 10)`,
  );
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
