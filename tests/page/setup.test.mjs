// The first-run setup's three steps, the environment check and install, the tool link, and the
// settings tab's connection buttons and diagnostics copy.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { READY_ENV, suite } from './harness.mjs';

const withPage = suite();
const LATER = { zok_onboarded_v1: '1' };
// The daemon connection stays out of these tests: its lookup never answers.
const QUIET = { get_daemon_info: { hold: true } };
const NO_NODE = { ...READY_ENV, node_ok: false, node_version: '' };
const NODE_NEEDED = 'Node.js 22 이상이 필요해요.';
const ENV_FAILED = '환경 점검에 실패했어요. 다시 시도해 주세요.';
const LINK_LATER = '연결하지 못했어요. 다시 시도하거나 나중에 설정해 주세요.';
const BUSY_LOCKED = [
  'btnReconnect',
  'btnAutoSetup',
  'btnEnvSetup',
  'obInstall',
  'obRetry',
  'obBack2',
];

// What the setup and the connection section show, in one record.
function shown(p) {
  return p.page.evaluate(() => {
    const e = (id) => document.getElementById(id);
    const visible = (id) => !e(id).classList.contains('hidden');
    return {
      setup: e('shell').classList.contains('onboarding-open'),
      step: Array.from(document.querySelectorAll('.ob-step.active'), (s) => s.dataset.step).join(),
      bars: Array.from(document.querySelectorAll('.ob-progress > *')).filter((b) =>
        b.classList.contains('on'),
      ).length,
      env: e('obEnvStatus').textContent,
      envBad: e('obEnvStatus').classList.contains('bad'),
      install: visible('obInstall'),
      next1: !e('obNext1').disabled,
      banner: visible('envBanner') ? e('envBannerMsg').textContent : null,
      msg: e('reconnectMsg').textContent,
      tool: e('obToolStatus').textContent,
      retry: visible('obRetry'),
      next2: !e('obNext2').disabled,
    };
  });
}

function enabled(p, ids) {
  return p.page.evaluate((list) => list.filter((id) => !document.getElementById(id).disabled), ids);
}

// Clicks a control the way the page's own handler sees it, then lets the replies land.
async function press(p, id) {
  await p.page.$eval(`#${id}`, (b) => b.click());
  await p.settle();
}

async function count(p, name) {
  return (await p.calls(name)).length;
}

// The diagnostics as the clipboard receives them; `fails` makes the clipboard refuse.
function fakeClipboard(p, fails = false) {
  return p.page.evaluate((refuse) => {
    window.__copied = [];
    navigator.clipboard.writeText = (text) => {
      if (refuse) return Promise.reject(new DOMException('denied', 'NotAllowedError'));
      window.__copied.push(text);
      return Promise.resolve();
    };
  }, fails);
}

const copied = (p) => p.page.evaluate(() => window.__copied);

// From here on every figure pass throws, as a fault anywhere in it would, until the fault is mended.
function breakFigures(p, broken = true) {
  return p.page.evaluate((on) => {
    const sentence = document.getElementById('homeSentence');
    if (!on) {
      delete sentence.textContent;
      return;
    }
    Object.defineProperty(sentence, 'textContent', {
      configurable: true,
      set() {
        throw new Error('injected fault');
      },
    });
  }, broken);
}

test('a first start with Node.js present walks the three steps into the mini bar', async () => {
  const replies = {
    ...QUIET,
    check_environment: { hold: true },
    run_zok_reconnect: { hold: true },
  };
  await withPage({ replies }, async (p) => {
    assert.deepEqual(await shown(p), {
      setup: true,
      step: '1',
      bars: 1,
      env: '확인하는 중이에요…',
      envBad: false,
      install: false,
      next1: false,
      banner: null,
      msg: '',
      tool: '연결하는 중이에요…',
      retry: false,
      next2: false,
    });
    await p.answerHeld({ value: READY_ENV }, 'check_environment');
    assert.deepEqual(await shown(p), {
      setup: true,
      step: '1',
      bars: 1,
      env: '준비가 끝났어요.',
      envBad: false,
      install: false,
      next1: true,
      banner: null,
      msg: '준비가 끝났어요.',
      tool: '연결하는 중이에요…',
      retry: false,
      next2: false,
    });

    await press(p, 'obNext1');
    assert.deepEqual(await p.calls('run_zok_reconnect'), [{}]);
    const linking = await shown(p);
    assert.deepEqual(
      [linking.step, linking.bars, linking.tool, linking.next2],
      ['2', 2, '연결하는 중이에요…', false],
    );
    assert.deepEqual(await enabled(p, BUSY_LOCKED), [], 'locked while the link runs');
    await p.answerHeld({ value: 'IDE 자동 연결 완료' }, 'run_zok_reconnect');
    const linked = await shown(p);
    assert.deepEqual(
      [linked.step, linked.tool, linked.retry, linked.next2],
      ['2', '도구 연결 설정을 마쳤어요.', false, true],
    );
    assert.deepEqual(await enabled(p, BUSY_LOCKED), BUSY_LOCKED, 'unlocked again');

    const at = async () => {
      const s = await shown(p);
      return [s.step, s.bars];
    };
    await press(p, 'obNext2');
    assert.deepEqual(await at(), ['3', 3]);
    await press(p, 'obBack3');
    assert.deepEqual(await at(), ['2', 2]);
    await press(p, 'obBack2');
    assert.deepEqual(await at(), ['1', 1]);
    await press(p, 'obNext1');
    await p.answerHeld({ value: 'IDE 자동 연결 완료' }, 'run_zok_reconnect');
    await press(p, 'obNext2');

    await p.clearCalls();
    await press(p, 'obStart');
    const done = await shown(p);
    assert.equal(done.setup, false);
    assert.equal(await p.isMini(), true);
    assert.deepEqual(await p.calls('set_window_mode'), [{ mini: true }]);
    assert.equal(await p.page.evaluate(() => localStorage.getItem('zok_onboarded_v1')), '1');
  });
});

test('a check that does not pass: the Node.js texts, the install button, the notice', async () => {
  const cases = [
    { name: 'winget present', env: NO_NODE, text: NODE_NEEDED },
    {
      name: 'winget missing',
      env: { ...NO_NODE, winget_ok: false },
      text: `${NODE_NEEDED} Node.js LTS를 직접 설치해 주세요.`,
    },
    { name: 'no winget_ok in the reply', env: { node_ok: false }, text: NODE_NEEDED },
    {
      name: 'winget_ok not exactly false',
      env: { node_ok: false, winget_ok: 0 },
      text: NODE_NEEDED,
    },
    { name: 'node_ok not exactly true', env: { ...READY_ENV, node_ok: 1 }, text: NODE_NEEDED },
    { name: 'node_ok null', env: { ...READY_ENV, node_ok: null }, text: NODE_NEEDED },
  ];
  for (const c of cases) {
    await withPage({ replies: { ...QUIET, check_environment: { value: c.env } } }, async (p) => {
      assert.deepEqual(
        await shown(p),
        {
          setup: true,
          step: '1',
          bars: 1,
          env: c.text,
          envBad: true,
          install: true,
          next1: false,
          banner: c.text,
          msg: c.text,
          tool: '연결하는 중이에요…',
          retry: false,
          next2: false,
        },
        c.name,
      );
      // Not a failure of the page's own: nothing is kept for the diagnostics.
      await fakeClipboard(p);
      await press(p, 'btnCopyDiag');
      assert.deepEqual(await copied(p), ['VARNO v2.0.0\n연결: 끊김\n최근 오류: 없음'], c.name);
    });
  }
});

test('a failed check in the dashboard brings the full view back and holds the collapse for 30 s', async () => {
  const replies = { ...QUIET, check_environment: { value: NO_NODE } };
  await withPage({ storage: LATER, query: 'mode=mini', replies }, async (p) => {
    assert.equal(await p.isMini(), false, 'the full view is back');
    assert.deepEqual(await p.calls('set_window_mode'), [{ mini: false }]);
    assert.equal((await shown(p)).banner, NODE_NEEDED);
    // The pointer is outside from the start: the collapse waits out the pause, then its 4 s.
    await p.runFor(30000 + 3999 - (await p.sinceStart()));
    assert.equal(await p.isMini(), false);
    await p.runFor(1);
    assert.equal(await p.isMini(), true);
  });
});

test('a check that passes ends the notice pause, and the collapse runs again', async () => {
  // Held past the failure's 30 s pause, and held for less: the pass ends the pause either way.
  for (const holdMs of [40000, 5000]) {
    const replies = { ...QUIET, check_environment: [{ value: NO_NODE }, { hold: true }] };
    await withPage({ storage: LATER, replies }, async (p) => {
      await p.runFor(10000);
      await press(p, 'btnEnvSetup');
      // Held: no collapse while the check runs, whatever the delay.
      await p.runFor(holdMs);
      assert.equal(await p.isMini(), false, `held ${holdMs} ms`);
      const passedAt = await p.sinceStart();
      await p.answerHeld({ value: READY_ENV }, 'check_environment');
      assert.equal((await shown(p)).banner, null, 'the notice hides');
      await p.runFor(3999 - ((await p.sinceStart()) - passedAt));
      assert.equal(await p.isMini(), false, `held ${holdMs} ms`);
      await p.runFor(1);
      assert.equal(
        await p.isMini(),
        true,
        `held ${holdMs} ms: collapsed 4 s after the pass, not after the pause`,
      );
    });
  }
});

test('install from step 1: the page reconnects and moves to step 2 without a second link', async () => {
  const replies = {
    ...QUIET,
    check_environment: [{ value: NO_NODE }, { value: READY_ENV }],
    run_auto_env_setup: { hold: true },
  };
  await withPage({ replies }, async (p) => {
    await press(p, 'obInstall');
    assert.equal((await shown(p)).env, '설치하는 중이에요…');
    assert.deepEqual(await enabled(p, BUSY_LOCKED), [], 'locked while the install runs');
    assert.equal(await count(p, 'check_environment'), 1, 'the check waits for the install');
    assert.equal(await count(p, 'get_daemon_info'), 1);
    await p.answerHeld(
      { value: '환경 구성 완료 (Node.js 확인 · IDE 자동 연결 · 데몬 기동)' },
      'run_auto_env_setup',
    );
    assert.equal(await count(p, 'get_daemon_info'), 2, 'a new connection attempt');
    assert.equal(await count(p, 'check_environment'), 2);
    assert.deepEqual(await shown(p), {
      setup: true,
      step: '2',
      bars: 2,
      env: '준비가 끝났어요.',
      envBad: false,
      install: false,
      next1: true,
      banner: null,
      msg: '준비가 끝났어요.',
      tool: '도구 연결 설정을 마쳤어요.',
      retry: false,
      next2: true,
    });
    assert.equal(await count(p, 'run_zok_reconnect'), 0);
  });
});

test('install from the home notice while the setup is closed: the notice hides, nothing links', async () => {
  const replies = { ...QUIET, check_environment: [{ value: NO_NODE }, { value: READY_ENV }] };
  await withPage({ storage: LATER, replies }, async (p) => {
    assert.equal((await shown(p)).banner, NODE_NEEDED);
    await press(p, 'btnAutoSetup');
    const s = await shown(p);
    assert.deepEqual([s.setup, s.banner, s.step, s.msg], [false, null, '1', '준비가 끝났어요.']);
    assert.deepEqual(
      [await count(p, 'run_auto_env_setup'), await count(p, 'run_zok_reconnect')],
      [1, 0],
    );
  });
});

// The Claude row's tag and the month's total in the settings tab's picker.
function planShown(p) {
  return p.page.evaluate(() => [
    document.querySelector('#setPlanMount .plan-tag').textContent,
    document.querySelector('#setPlanMount .plan-total').textContent,
  ]);
}

test('the detected plan reaches the pickers; a failed install or check keeps the last one', async () => {
  const NONE = ['자동 감지된 요금제가 없어요', '월 합계 $0 · ₩0'];
  const cases = [
    {
      env: { detected_plan_usd: 100, detected_plan_label: 'Claude Max 5× ($100)' },
      want: ['자동 감지 · Claude Max 5× ($100)', '월 합계 $100 · ₩145,000'],
    },
    {
      env: { detected_plan_usd: 200, detected_plan_label: null },
      want: ['자동 감지 · $200', '월 합계 $200 · ₩290,000'],
    },
    { env: { detected_plan_usd: 20 }, want: ['자동 감지 · $20', '월 합계 $20 · ₩29,000'] },
    { env: { detected_plan_usd: -20, detected_plan_label: 'Pro' }, want: NONE },
    { env: { detected_plan_usd: null }, want: NONE },
  ];
  for (const c of cases) {
    // Read on a check that does not pass too.
    const env = { ...NO_NODE, detected_plan_label: '', ...c.env };
    const replies = {
      ...QUIET,
      check_environment: [{ value: env }, { error: '환경 점검 오류: job' }],
    };
    await withPage(
      { storage: LATER, replies: { ...replies, run_auto_env_setup: { error: 'exit code: 1' } } },
      async (p) => {
        assert.deepEqual(await planShown(p), c.want, JSON.stringify(c.env));
        await press(p, 'btnAutoSetup');
        await press(p, 'btnEnvSetup');
        assert.equal(await count(p, 'check_environment'), 2, 'the install failed, the check ran');
        assert.equal((await shown(p)).banner, ENV_FAILED);
        // A link redraws the figures from what the page holds.
        await press(p, 'btnReconnect');
        assert.equal((await shown(p)).msg, '도구 연결 설정을 마쳤어요.');
        assert.deepEqual(await planShown(p), c.want, `${JSON.stringify(c.env)}: kept`);
      },
    );
  }
});

test('a failed install or check: the failure text everywhere, and it is kept as the last error', async () => {
  const cases = [
    {
      name: 'install rejected',
      replies: { run_auto_env_setup: { error: 'Node.js 22 이상이 필요합니다.' } },
      checks: 1,
      attempts: 1,
    },
    {
      name: 'check rejected',
      replies: { check_environment: [{ value: NO_NODE }, { error: '환경 점검 오류: job' }] },
      checks: 2,
      attempts: 2,
    },
    {
      name: 'check answers nothing',
      replies: { check_environment: [{ value: NO_NODE }, { value: null }] },
      checks: 2,
      attempts: 2,
    },
  ];
  for (const c of cases) {
    const replies = { ...QUIET, check_environment: { value: NO_NODE }, ...c.replies };
    await withPage({ replies }, async (p) => {
      await press(p, 'obInstall');
      assert.equal(
        await count(p, 'check_environment'),
        c.checks,
        `${c.name}: the check after a failed install is skipped`,
      );
      assert.equal(
        await count(p, 'get_daemon_info'),
        c.attempts,
        `${c.name}: a new connection attempt only after an install`,
      );
      assert.deepEqual(
        await shown(p),
        {
          setup: true,
          step: '1',
          bars: 1,
          env: ENV_FAILED,
          envBad: true,
          install: true,
          next1: false,
          banner: ENV_FAILED,
          msg: ENV_FAILED,
          tool: '연결하는 중이에요…',
          retry: false,
          next2: false,
        },
        c.name,
      );
      await fakeClipboard(p);
      await press(p, 'btnCopyDiag');
      assert.deepEqual(
        await copied(p),
        [`VARNO v2.0.0\n연결: 끊김\n최근 오류: ${ENV_FAILED}`],
        c.name,
      );
    });
  }
});

test('a failed link: the retry button, "다음으로" usable, and "다시 시도" links again', async () => {
  const replies = {
    ...QUIET,
    run_zok_reconnect: [{ error: 'IDE 연결 실패: exit code: 1' }, { value: 'ok' }],
  };
  await withPage({ replies }, async (p) => {
    await press(p, 'obNext1');
    let s = await shown(p);
    assert.deepEqual(
      [s.step, s.tool, s.retry, s.next2, s.msg],
      ['2', LINK_LATER, true, true, 'IDE 연결에 실패했어요.'],
    );
    await press(p, 'obRetry');
    s = await shown(p);
    assert.deepEqual(
      [s.step, s.tool, s.retry, s.next2],
      ['2', '도구 연결 설정을 마쳤어요.', false, true],
    );
    assert.equal(await count(p, 'run_zok_reconnect'), 2);
    await fakeClipboard(p);
    await press(p, 'btnCopyDiag');
    assert.deepEqual(await copied(p), [
      'VARNO v2.0.0\n연결: 끊김\n최근 오류: IDE 연결에 실패했어요.',
    ]);
  });
});

test("the settings tab's link: its outcome in the message line; a failure keeps its own last error", async () => {
  const replies = { ...QUIET, run_zok_reconnect: [{ hold: true }, { error: 'no cli' }] };
  await withPage({ storage: LATER, replies }, async (p) => {
    await press(p, 'btnReconnect');
    assert.equal((await shown(p)).msg, '연결하는 중이에요…');
    await p.answerHeld({ value: 'ok' }, 'run_zok_reconnect');
    assert.equal((await shown(p)).msg, '도구 연결 설정을 마쳤어요.');
    await press(p, 'btnReconnect');
    const s = await shown(p);
    assert.deepEqual(
      [s.msg, s.retry, s.tool, s.step],
      [LINK_LATER, true, '연결하는 중이에요…', '1'],
    );
    await fakeClipboard(p);
    await press(p, 'btnCopyDiag');
    assert.deepEqual(await copied(p), [
      'VARNO v2.0.0\n연결: 끊김\n최근 오류: IDE 연결에 실패했어요.',
    ]);
  });
});

test('a fault as a check or a link ends still ends the run: the buttons, the collapse and the next run', async () => {
  const cases = [
    {
      name: 'check',
      command: 'check_environment',
      replies: { check_environment: [{ hold: true }, { value: READY_ENV }] },
      answer: READY_ENV,
      again: 'btnEnvSetup',
    },
    {
      name: 'link',
      command: 'run_zok_reconnect',
      replies: { run_zok_reconnect: { hold: true } },
      start: 'btnReconnect',
      answer: 'ok',
      again: 'btnReconnect',
    },
  ];
  for (const c of cases) {
    await withPage({ storage: LATER, replies: { ...QUIET, ...c.replies } }, async (p) => {
      if (c.start) await press(p, c.start);
      await breakFigures(p);
      const endedAt = await p.sinceStart();
      await p.answerHeld({ value: c.answer }, c.command);
      await p.waitFor(
        () => p.errors.some((e) => e.includes('injected fault')),
        `${c.name}: the fault surfaced`,
      );
      p.errors.splice(0, p.errors.length, ...p.errors.filter((e) => !e.includes('injected fault')));
      await breakFigures(p, false);
      assert.deepEqual(await enabled(p, BUSY_LOCKED), BUSY_LOCKED, `${c.name}: unlocked`);
      // The pointer has been outside since the start: the collapse follows 4 s after the run.
      await p.runFor(3999 - ((await p.sinceStart()) - endedAt));
      assert.equal(await p.isMini(), false, c.name);
      await p.runFor(1);
      assert.equal(await p.isMini(), true, `${c.name}: the collapse runs again`);
      await press(p, c.again);
      assert.equal(await count(p, c.command), 2, `${c.name}: the next run starts`);
    });
  }
});

test('a check or link asked for while either runs is dropped, not queued', async () => {
  const replies = {
    ...QUIET,
    run_zok_reconnect: { hold: true },
    check_environment: [{ value: READY_ENV }, { hold: true }],
  };
  await withPage({ replies }, async (p) => {
    // "다음으로" stays clickable while its link runs.
    await press(p, 'obNext1');
    await press(p, 'obNext1');
    await press(p, 'btnOpenOnboarding');
    assert.deepEqual(
      [await count(p, 'run_zok_reconnect'), await count(p, 'check_environment')],
      [1, 1],
    );
    await p.answerHeld({ value: 'ok' }, 'run_zok_reconnect');

    await press(p, 'btnOpenOnboarding');
    assert.equal(await count(p, 'check_environment'), 2);
    assert.deepEqual(await enabled(p, BUSY_LOCKED), [], 'locked while the check runs');
    await press(p, 'obNext1');
    await press(p, 'btnOpenOnboarding');
    assert.deepEqual(
      [await count(p, 'run_zok_reconnect'), await count(p, 'check_environment')],
      [1, 2],
    );
    await p.answerHeld({ value: READY_ENV }, 'check_environment');
    assert.deepEqual(await enabled(p, BUSY_LOCKED), BUSY_LOCKED);
  });
});

test('reopening the setup starts at step 1 with a fresh check; only "시작하기" closes it', async () => {
  const replies = { ...QUIET, check_environment: [{ value: READY_ENV }, { hold: true }] };
  await withPage({ storage: LATER, query: 'mode=mini', replies }, async (p) => {
    assert.equal(await p.isMini(), true);
    await press(p, 'btnOpenOnboarding');
    let s = await shown(p);
    assert.deepEqual(
      [s.setup, s.step, s.bars, s.env, s.next1],
      [true, '1', 1, '확인하는 중이에요…', false],
    );
    assert.deepEqual((await p.calls('set_window_mode')).at(-1), { mini: false });
    await p.answerHeld({ value: READY_ENV }, 'check_environment');
    await press(p, 'btnMode');
    await p.page.keyboard.press('Escape');
    await p.dispatch('documentElement', 'mouseleave', {});
    await p.runFor(20000);
    assert.equal((await shown(p)).setup, true, 'still open');
    await press(p, 'obStart');
    s = await shown(p);
    assert.equal(s.setup, false);
    assert.equal(await p.isMini(), true);
  });
});

test('outside the app: the check passes at once, the link has nothing to run', async () => {
  const cases = [
    {
      name: 'browser',
      options: { bridge: false },
      tool: '데스크톱 앱에서 연결할 수 있어요.',
      usable: ['obInstall', 'obRetry', 'obBack2'],
    },
    {
      name: 'demo',
      options: { query: 'demo=1' },
      tool: '도구 연결 설정을 마쳤어요.',
      usable: BUSY_LOCKED,
    },
  ];
  for (const c of cases) {
    await withPage(c.options, async (p) => {
      let s = await shown(p);
      assert.deepEqual(
        [s.env, s.next1, s.banner, s.msg],
        ['준비가 끝났어요.', true, null, '준비가 끝났어요.'],
        c.name,
      );
      assert.deepEqual(await enabled(p, BUSY_LOCKED), c.usable, c.name);
      await press(p, 'obNext1');
      s = await shown(p);
      assert.deepEqual([s.step, s.tool, s.next2], ['2', c.tool, true], c.name);
      await press(p, 'obBack2');
      await press(p, 'obInstall');
      s = await shown(p);
      assert.deepEqual(
        [s.step, s.tool],
        ['2', c.tool],
        `${c.name}: a passing install goes on to step 2`,
      );
      const sent = (await p.calls())
        .filter((call) => call.kind === 'invoke')
        .map((call) => call.name);
      assert.deepEqual(
        sent.filter((n) => !['set_window_mode', 'fit_window_height'].includes(n)),
        [],
        c.name,
      );
    });
  }
});

test('the diagnostics copy: its three lines, its message, and a clipboard that refuses', async () => {
  await withPage({ storage: LATER, replies: QUIET }, async (p) => {
    await fakeClipboard(p);
    await press(p, 'btnCopyDiag');
    assert.deepEqual(await copied(p), ['VARNO v2.0.0\n연결: 끊김\n최근 오류: 없음']);
    assert.equal(await p.text('reconnectMsg'), '진단 정보를 복사했어요.');

    await fakeClipboard(p, true);
    await press(p, 'btnCopyDiag');
    assert.equal(await p.text('reconnectMsg'), '진단 정보를 복사하지 못했어요.');
    await fakeClipboard(p);
    await press(p, 'btnCopyDiag');
    assert.deepEqual(await copied(p), [
      'VARNO v2.0.0\n연결: 끊김\n최근 오류: 진단 정보를 복사하지 못했어요.',
    ]);
  });
});

test('the diagnostics reach the real clipboard', async () => {
  await withPage({ storage: LATER, replies: QUIET }, async (p) => {
    await p.context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await p.page.click('.tab[data-tab=settings]');
    await p.page.click('#btnCopyDiag');
    await p.settle();
    assert.equal(await p.text('reconnectMsg'), '진단 정보를 복사했어요.');
    assert.equal(
      await p.page.evaluate(() => navigator.clipboard.readText()),
      'VARNO v2.0.0\n연결: 끊김\n최근 오류: 없음',
    );
  });
});
