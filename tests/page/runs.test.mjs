// The run lists and the status line as the daemon's snapshots reach them: task labels, elapsed
// times, the history rows and the stop-all button.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { EMPTY_SNAPSHOT, startDaemon } from '../fixtures/stand_in_daemon.mjs';
import { daemonReply, suite } from './harness.mjs';

const withPage = suite();
const LATER = { zok_onboarded_v1: '1' };

const snapshotWith = (runs = {}) => ({ ...structuredClone(EMPTY_SNAPSHOT), ...runs });
// Neither text nor a number: String() and Number() both throw on it.
const ODD = { toString: 1 };

// The page in the app, connected to a stand-in daemon that allows the page's origin. The body
// gets the page, the daemon and `show(snapshot)`, which pushes a snapshot and waits for the lists
// to be redrawn from it.
async function withDaemon(options, body) {
  const replies = { get_daemon_info: { hold: true }, ...(options.replies || {}) };
  await withPage({ storage: LATER, ...options, replies }, async (p) => {
    const origin = new URL(p.page.url()).origin;
    const daemon = await startDaemon({ origins: [origin], snapshot: options.snapshot });
    let shown = 0;
    const marked = () =>
      p.page.evaluate(() => {
        const mark = document.querySelector('#activeList > *');
        return mark ? mark.dataset.seen : undefined;
      });
    // A pass rebuilds the rows; the mark on the old first row tells that it happened.
    const markRows = async () => {
      shown += 1;
      await p.page.evaluate((n) => {
        document.querySelector('#activeList > *').dataset.seen = String(n);
      }, shown);
    };
    const show = async (snapshot) => {
      await markRows();
      const mark = String(shown);
      daemon.pushSnapshot(snapshot);
      await p.waitFor(
        async () => (await marked()) !== mark,
        'the page redrew the runs from the snapshot',
      );
    };
    try {
      await p.answerHeld(daemonReply(daemon), 'get_daemon_info');
      await p.waitFor(() => daemon.streams > 0, 'the page opened its event stream');
      await p.waitFor(
        async () => (await p.text('hudText')) !== '연결 끊김 · 다시 연결 중',
        'the page went online',
      );
      await body(p, daemon, show);
    } finally {
      await daemon.close();
    }
  });
}

function lists(p) {
  return p.page.evaluate(() => {
    const texts = (selector) =>
      Array.from(document.querySelectorAll(selector), (e) => e.textContent);
    return {
      active: Array.from(document.querySelectorAll('#activeList > *'), (e) =>
        e.classList.contains('run-row')
          ? `${e.children[0].textContent} | ${e.children[1].textContent}`
          : `${e.className}: ${e.textContent}`,
      ),
      history: Array.from(document.querySelectorAll('#histList > *'), (e) =>
        e.classList.contains('hist-row')
          ? Array.from(e.children, (c) =>
              c.className === 'hist-state fail' ? `${c.textContent}!` : c.textContent,
            ).join(' | ')
          : `${e.className}: ${e.textContent}`,
      ),
      hud: document.getElementById('hudText').textContent,
      preview: document.getElementById('hudPreviewText').textContent,
      times: texts('#activeList .run-time'),
    };
  });
}

const now = (p) => p.page.evaluate(() => Date.now());

// The page repaints its times once a second from its start: this moves the clock onto the next
// repaint, so that whole seconds later the times read exactly.
async function onTick(p) {
  await p.runFor(1000 - ((await p.sinceStart()) % 1000));
  return now(p);
}

test('task labels: a clean title as it is, else the first keyword row, else "요청 처리"', async () => {
  const cases = [
    [{ humanTitle: '코드 정리 및 검토' }, '코드 정리 및 검토'],
    [{ humanTitle: '  배포 준비  ' }, '배포 준비'],
    [{ humanTitle: 'Clean up imports' }, '요청 처리'],
    [{ humanTitle: 'fix login in src/app' }, '오류 수정'],
    [{ humanTitle: 'C:\\work 파일 정리' }, '요청 처리'],
    [{ humanTitle: '로그 → 요약' }, '요청 처리'],
    [{ humanTitle: '데몬 재시작 작성' }, '파일 수정'],
    [{ humanTitle: 'rtk 압축' }, '내용 요약'],
    [{ humanTitle: 'Ask Opus to plan', label: 'review' }, '코드 검토'],
    [{ humanTitle: 'ACME 보고서 정리', provider: 'acme' }, '요청 처리'],
    [{ humanTitle: 'acme 보고서 정리', provider: 'AcMe' }, '요청 처리'],
    [{ humanTitle: 'Wizard-9 결과 검토', model: 'wizard-9' }, '코드 검토'],
    [{ humanTitle: '보고서 정리', provider: '', model: '' }, '보고서 정리'],
    [{ humanTitle: 'ｆｉｘ ｔｙｐｏｓ' }, 'fix typos'],
    [{ humanTitle: 'ＭＣＰ 설정 정리' }, '요청 처리'],
    [{ humanTitle: '', label: 'test', stage: 'edit' }, '결과 확인'],
    [{ label: 'latest' }, '결과 확인'],
    [{ stage: '오류' }, '오류 수정'],
    [{ label: 'patch' }, '파일 수정'],
    [{ label: 'search' }, '자료 확인'],
    [{ stage: 'plan' }, '계획 작성'],
    [{ label: 'build' }, '프로그램 만들기'],
    [{ label: 'compress' }, '내용 요약'],
    [{ humanTitle: null, label: null, stage: null }, '요청 처리'],
    [{ humanTitle: ODD, label: 'review' }, '코드 검토'],
    [{ humanTitle: '보고서 정리', provider: ODD, model: ODD }, '보고서 정리'],
    [{ label: ODD, stage: 'build' }, '프로그램 만들기'],
    [{}, '요청 처리'],
  ];
  const recentRuns = cases.map(([run], i) => ({ runId: `r${i}`, status: 'ok', ...run }));
  await withDaemon({}, async (p, daemon, show) => {
    // Twelve rows at a time.
    const labels = [];
    for (let from = 0; from < recentRuns.length; from += 12) {
      await show(snapshotWith({ recentRuns: recentRuns.slice(from, from + 12) }));
      labels.push(...(await lists(p)).history.map((row) => row.split(' | ')[1]));
    }
    assert.deepEqual(
      labels,
      cases.map(([, label]) => label),
    );

    // The active list and the status line use the same label.
    await show(
      snapshotWith({
        activeRuns: [{ runId: 'a', humanTitle: 'Clean up imports', startedAt: await now(p) }],
      }),
    );
    const l = await lists(p);
    assert.deepEqual([l.active[0], l.hud], ['요청 처리 | 0s', '요청 처리 · 0s']);
  });
});

test('elapsed times: from the start, from a date text, never below 0, or from the first sight', async () => {
  await withDaemon({}, async (p, daemon, show) => {
    const t = await onTick(p);
    const at = new Date(t - 61000);
    const localText =
      `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-` +
      `${String(at.getDate()).padStart(2, '0')}T${at.toTimeString().slice(0, 8)}`;
    const activeRuns = [
      { runId: 'n', startedAt: t - 42500 },
      { runId: 's', startedAt: localText },
      { runId: 'f', startedAt: t + 60000 },
      { runId: 'z', startedAt: 0 },
      { runId: 'u', startedAt: 'not a time' },
      { runId: 'm' },
      { runId: ODD, id: ODD, provider: ODD, label: ODD, startedAt: ODD },
    ];
    await show(snapshotWith({ activeRuns }));
    assert.deepEqual((await lists(p)).times, ['42s', '61s', '0s', '0s', '0s', '0s', '0s']);
    await p.runFor(5000);
    assert.deepEqual((await lists(p)).times, ['47s', '66s', '0s', '5s', '5s', '5s', '5s']);
    // A later snapshot keeps the first sight of the runs still active.
    await show(snapshotWith({ activeRuns }));
    assert.deepEqual((await lists(p)).times, ['47s', '66s', '0s', '5s', '5s', '5s', '5s']);
  });
});

test('run keys: who shares a first sight, and a run that left counts again from 0', async () => {
  await withDaemon({}, async (p, daemon, show) => {
    await onTick(p);
    const first = [
      { provider: 'p', label: 'x' },
      { provider: 'p', stage: 's' },
      { id: 7 },
      { runId: 'r', id: 'other' },
    ];
    await show(snapshotWith({ activeRuns: first }));
    await p.runFor(3000);
    const second = [
      // provider and label again; label else stage; runId empty gives id; runId over id.
      { provider: 'p', label: 'x', stage: 'y', humanTitle: '같은 열쇠' },
      { provider: 'p', label: '', stage: 's' },
      { runId: '', id: '7' },
      { runId: 'r', id: 'changed' },
      // New keys: another label, a provider of its own, no provider at all.
      { provider: 'p', label: 'z' },
      { provider: 'q', label: 'x' },
      { label: 'x' },
    ];
    await show(snapshotWith({ activeRuns: second }));
    assert.deepEqual((await lists(p)).times, ['3s', '3s', '3s', '3s', '0s', '0s', '0s']);

    await show(snapshotWith({ activeRuns: second.slice(1) }));
    await p.runFor(2000);
    await show(snapshotWith({ activeRuns: second }));
    assert.deepEqual((await lists(p)).times, ['0s', '5s', '5s', '5s', '2s', '2s', '2s']);
  });
});

test("the history: runs not active, the first 12, in the daemon's order", async () => {
  const activeAt = new Set([2, 5, 9]);
  const recentRuns = Array.from({ length: 20 }, (_, i) => ({
    runId: `h${i}`,
    humanTitle: `작업 ${i}`,
    status: activeAt.has(i) ? 'active' : 'ok',
  }));
  await withDaemon({}, async (p, daemon, show) => {
    await show(snapshotWith({ recentRuns }));
    const titles = (await lists(p)).history.map((row) => row.split(' | ')[1]);
    assert.deepEqual(titles, [
      '작업 0',
      '작업 1',
      '작업 3',
      '작업 4',
      '작업 6',
      '작업 7',
      '작업 8',
      '작업 10',
      '작업 11',
      '작업 12',
      '작업 13',
      '작업 14',
    ]);
  });
});

test('history rows: clock time, duration and outcome', async () => {
  const local = (h, m) => new Date(2025, 2, 3, h, m, 30).getTime();
  const runs = [
    [{ startedAt: local(13, 45), wallTimeMs: 14200, status: 'ok' }, '13:45 | 14.2s | 완료'],
    [
      { startedAt: '2025-03-03T07:05:00', wallTimeMs: 1150, status: 'error' },
      '07:05 | 1.2s | 실패!',
    ],
    [
      { startedAt: null, endedAt: local(0, 9), wallTimeMs: 999, status: 'aborted' },
      '00:09 | 1.0s | 실패!',
    ],
    [
      { endedAt: '2025-03-03T23:59:00', wallTimeMs: 60000, status: 'failed' },
      '23:59 | 60.0s | 실패!',
    ],
    [
      { startedAt: 'soon', endedAt: local(9, 0), status: 'ok', verification: { status: 'FAIL' } },
      '— | 0.0s | 실패!',
    ],
    [{ startedAt: null, endedAt: null, status: 'FAILED' }, '— | 0.0s | 완료'],
    [{ status: 'ok', verification: { status: 'fail' } }, '— | 0.0s | 완료'],
    [{ wallTimeMs: 'long', verification: null }, '— | 0.0s | 완료'],
    [{ startedAt: ODD, wallTimeMs: ODD, status: ODD, verification: ODD }, '— | 0.0s | 완료'],
    // Too long to write in digits: shown as a missing one.
    [{ wallTimeMs: 1e25 }, '— | 0.0s | 완료'],
  ];
  const recentRuns = runs.map(([run], i) => ({ runId: `h${i}`, humanTitle: `작업 ${i}`, ...run }));
  await withDaemon({}, async (p, daemon, show) => {
    await show(snapshotWith({ recentRuns }));
    const rows = (await lists(p)).history.map((row) =>
      row
        .split(' | ')
        .filter((_, i) => i !== 1)
        .join(' | '),
    );
    assert.deepEqual(
      rows,
      runs.map(([, row]) => row),
    );
  });
});

test('the empty lists and their texts', async () => {
  await withDaemon({}, async (p, daemon, show) => {
    const cases = [
      [snapshotWith(), ['empty: 지금은 쉬고 있어요'], ['empty: 아직 작업 기록이 없어요']],
      [
        snapshotWith({ recentRuns: [{ runId: 'x', status: 'active' }] }),
        ['empty: 지금은 쉬고 있어요'],
        ['empty: 아직 작업 기록이 없어요'],
      ],
      [
        snapshotWith({ activeRuns: null, recentRuns: null }),
        ['empty: 지금은 쉬고 있어요'],
        ['empty: 아직 작업 기록이 없어요'],
      ],
    ];
    for (const [snapshot, active, history] of cases) {
      await show(snapshot);
      const l = await lists(p);
      assert.deepEqual([l.active, l.history], [active, history]);
    }
  });
});

test('the status line each second: the first active run, paused, idle; the rows stay', async () => {
  await withDaemon({}, async (p, daemon, show) => {
    const t = await onTick(p);
    const activeRuns = [
      { runId: 'a', humanTitle: '결제 모듈 정리', startedAt: t - 9000 },
      { runId: 'b', label: 'review', startedAt: t - 1000 },
    ];
    await show(snapshotWith({ activeRuns }));
    let l = await lists(p);
    assert.deepEqual(
      [l.hud, l.preview, l.times],
      ['결제 모듈 정리 · 9s', '결제 모듈 정리 · 9s', ['9s', '1s']],
    );
    await p.page.evaluate(() => {
      document.querySelector('.run-row').dataset.kept = 'yes';
    });
    await p.runFor(1000);
    l = await lists(p);
    assert.deepEqual(
      [l.hud, l.preview, l.times],
      ['결제 모듈 정리 · 10s', '결제 모듈 정리 · 10s', ['10s', '2s']],
    );
    assert.equal(
      await p.page.evaluate(() => document.querySelector('.run-row').dataset.kept),
      'yes',
      "the second's repaint keeps the rows",
    );

    await show(snapshotWith({ activeRuns, paused: true }));
    assert.equal((await lists(p)).hud, '꺼짐');
    await show(snapshotWith({ paused: false }));
    assert.equal((await lists(p)).hud, '대기 중');
    // Idle: today's saving when there is one.
    const idle = [
      [1840, '대기 중 · 오늘 ₩1,840 절약'],
      [0, '대기 중'],
      [-500, '대기 중'],
    ];
    for (const [todaySavedCostKrw, hud] of idle) {
      await show(snapshotWith({ savings: { ...EMPTY_SNAPSHOT.savings, todaySavedCostKrw } }));
      l = await lists(p);
      assert.deepEqual([l.hud, l.preview], [hud, hud], `today ${todaySavedCostKrw}`);
    }
  });
});

test('stop-all in the app: one abort per click, the lists wait for the daemon, a failure is reported', async () => {
  const replies = {
    emergency_abort: [{ value: '{"aborted":true}' }, { error: '실행 중인 zok-daemon 없음' }],
  };
  await withDaemon({ replies }, async (p, daemon, show) => {
    await show(
      snapshotWith({ activeRuns: [{ runId: 'a', humanTitle: '정리', startedAt: await now(p) }] }),
    );
    const before = await lists(p);
    assert.deepEqual(before.active.at(-1), 'run-stop: 전체 중단');
    await p.page.click('#activeList .run-stop');
    await p.settle();
    assert.deepEqual(await p.calls('emergency_abort'), [{}]);
    assert.deepEqual(await lists(p), before, 'nothing changes before the next snapshot');
    assert.equal(await p.text('reconnectMsg'), '준비가 끝났어요.');
    await p.page.click('#activeList .run-stop');
    await p.settle();
    assert.equal((await p.calls('emergency_abort')).length, 2);
    assert.equal(await p.text('reconnectMsg'), '작업을 중단하지 못했어요.');
    assert.equal(
      daemon.requests.filter((r) => r.path === '/abort').length,
      0,
      'the app aborts through the command',
    );
  });
});

test('stop-all in a browser: POST /abort with {} to the daemon, a refusal is reported', async () => {
  const snapshot = snapshotWith({ activeRuns: [{ runId: 'a', humanTitle: '정리', startedAt: 1 }] });
  const daemon = await startDaemon({ origins: [withPage.origin()], snapshot });
  const base = `http://127.0.0.1:${daemon.port}`;
  // The page's own origin stands for the daemon outside the app.
  const forward = (page) =>
    page.route(/\/(snapshot|auth\/sse-ticket|events|abort)(\?|$)/, (route) => {
      const url = new URL(route.request().url());
      return route.continue({ url: base + url.pathname + url.search });
    });
  const options = {
    storage: LATER,
    bridge: false,
    query: `token=${daemon.token}`,
    beforeLoad: forward,
  };
  try {
    await withPage(options, async (p) => {
      await p.waitFor(
        async () => (await p.page.$('#activeList .run-stop')) !== null,
        'the stop button is shown',
      );
      await p.page.click('#activeList .run-stop');
      const sent = await daemon.waitForRequest((r) => r.path === '/abort' && r.method === 'POST');
      assert.equal(sent.body.toString(), '{}');
      assert.equal(sent.headers['content-type'], 'application/json');
      assert.equal(sent.headers.authorization, `Bearer ${daemon.token}`);
      await p.settle();
      assert.equal(
        await p.text('reconnectMsg'),
        '준비가 끝났어요.',
        'a stop that worked reports nothing',
      );

      daemon.setBehaviour({ status: 500 }, { path: '/abort' });
      await p.page.click('#activeList .run-stop');
      await p.waitFor(
        async () => (await p.text('reconnectMsg')) === '작업을 중단하지 못했어요.',
        'the refusal is reported',
      );
      assert.equal(
        daemon.requests.filter((r) => r.path === '/abort').length,
        2,
        'each click sends one request',
      );
    });
  } finally {
    await daemon.close();
  }
});

test('a lost connection empties the active list and the status line says so; the history stays', async () => {
  await withDaemon({}, async (p, daemon, show) => {
    const t = await now(p);
    await show(
      snapshotWith({
        activeRuns: [{ runId: 'a', humanTitle: '정리', startedAt: t }],
        recentRuns: [
          { runId: 'h', humanTitle: '지난 작업', startedAt: t, wallTimeMs: 14200, status: 'ok' },
        ],
      }),
    );
    daemon.endStreams();
    await p.waitFor(
      async () => (await p.text('hudText')) === '연결 끊김 · 다시 연결 중',
      'the page saw the loss',
    );
    const l = await lists(p);
    assert.deepEqual(l.active, ['empty: 지금은 쉬고 있어요']);
    assert.equal(l.history.length, 1);
    assert.match(l.history[0], /지난 작업 \| 14\.2s \| 완료$/);
  });
});
