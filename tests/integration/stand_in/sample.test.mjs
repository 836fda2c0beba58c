// The sample that scripts/run shows: served by the stand-in as a program, every title marked and
// clean enough for the page to show, and moving on step by step.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { nextSample, SAMPLE_MARK, sampleSnapshot } from '../../fixtures/sample_runs.mjs';

const STAND_IN = join(
  dirname(fileURLToPath(import.meta.url)),
  '..',
  '..',
  'fixtures',
  'stand_in_daemon.mjs',
);
// What keeps the page from showing a run's own title.
const HIDDEN = new RegExp(
  [
    'delegate',
    'naked',
    'lean',
    'mcp',
    'rtk',
    'pass',
    'fail',
    'enc',
    'hook',
    'daemon',
    'provider',
    'model',
  ]
    .concat([
      'claude',
      'codex',
      'gemini',
      'gpt',
      'sonnet',
      'opus',
      'haiku',
      'antigravity',
      '데몬',
      '참조코드',
    ])
    .concat(['/', '\\\\', '→'])
    .join('|'),
  'i',
);

function readyLine(child, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(
      () => reject(new Error(`no ready line within ${timeoutMs} ms: ${out}`)),
      timeoutMs,
    );
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve(out);
      }
    });
  });
}

test('the stand-in as a program serves the sample only when asked to', async (t) => {
  const dir = mkdtempSync(join(tmpdir(), 'zok-sample-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  for (const [args, sample] of [
    [['--sample'], true],
    [[], undefined],
  ]) {
    const lock = join(dir, `${args.length}.lock`);
    const child = spawn(process.execPath, [STAND_IN, '--lock', lock, ...args], {
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    t.after(() => child.kill());
    assert.match(await readyLine(child), /^ready \d+\n$/);
    const { port, token } = JSON.parse(readFileSync(lock, 'utf8'));
    const res = await fetch(`http://127.0.0.1:${port}/snapshot`, {
      headers: { Authorization: `Bearer ${token}` },
    });
    const snap = await res.json();
    assert.equal(snap.sample, sample, args.join(' '));
    assert.ok(snap.savings, args.join(' '));
  }
});

test('every sample run is marked, shows its own title, and the sample moves on', () => {
  const now = Date.parse('2025-03-03T15:00:00');
  let snap = sampleSnapshot(now);
  const before = snap.savings;
  const runs = () => [...snap.activeRuns, ...snap.recentRuns];
  for (const run of runs()) {
    assert.ok(run.humanTitle.startsWith(`${SAMPLE_MARK} `), run.humanTitle);
    assert.doesNotMatch(run.humanTitle, HIDDEN);
  }
  const failed = (run) =>
    ['error', 'aborted', 'failed'].includes(run.status) || run.verification?.status === 'FAIL';
  assert.equal(snap.recentRuns.filter(failed).length, 1, 'one failed run among the finished ones');
  const { tier1Observed, tier2Baseline } = snap.savings;
  assert.ok(tier2Baseline.hasBaseline && tier2Baseline.savedCostKrw > tier1Observed.savedCostKrw);
  assert.ok(
    snap.recentRuns.every(
      (run) => run.startedAt + run.wallTimeMs === run.endedAt && run.endedAt < now,
    ),
  );

  const [older, newer] = snap.activeRuns;
  snap = nextSample(snap, now + 6000);
  const following = `sample-${Number(newer.runId.split('-')[1]) + 1}`;
  assert.deepEqual(
    snap.activeRuns.map((run) => run.runId),
    [newer.runId, following],
  );
  const [finished] = snap.recentRuns;
  assert.deepEqual(
    [finished.runId, finished.wallTimeMs],
    [older.runId, now + 6000 - older.startedAt],
  );
  assert.equal(snap.savings.totalRuns, before.totalRuns + 1);
  for (const grows of [
    (s) => s.totalUsage.effectiveTokens,
    (s) => s.tier1Observed.savedTokens,
    (s) => s.tier1Observed.savedCostKrw,
    (s) => s.tier2Baseline.savedCostKrw,
    (s) => s.todaySavedCostKrw,
  ])
    assert.ok(grows(snap.savings) > grows(before), String(grows));
  for (let i = 0; i < 20; i += 1) snap = nextSample(snap, now + 6000 * (i + 2));
  assert.equal(snap.activeRuns.length, 2);
  assert.equal(snap.recentRuns.length, 12);
});
