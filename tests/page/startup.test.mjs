// Start order, first run versus later runs, the query "mode" and the stored display record.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DEFAULT_STATE, suite } from './harness.mjs';

const withPage = suite();
const LATER = { zok_onboarded_v1: '1' };

// The slider's own rule: range 60..180 in steps of 4 from 60 (no ties among the cases).
const nearestMargin = (v) => Math.min(180, Math.max(60, 60 + Math.round((v - 60) / 4) * 4));

async function view(p) {
  const shell = await p.classes('shell');
  if (shell.includes('onboarding-open')) return 'setup';
  return shell.includes('mini') ? 'mini' : 'dash';
}

async function controls(p) {
  return p.page.evaluate(() => {
    const pressed = (group) =>
      Array.from(document.querySelectorAll(`#${group} button`))
        .filter((b) => b.classList.contains('on') && b.getAttribute('aria-pressed') === 'true')
        .map((b) => b.dataset.v);
    const shell = document.getElementById('shell').classList;
    return {
      snap: document.getElementById('setSnap').checked,
      margin: Number(document.getElementById('setBottomMargin').value),
      label: document.getElementById('setBottomMarginVal').textContent,
      hud: pressed('segHud'),
      collapse: pressed('segCollapse'),
      looks: ['hud-translucent', 'hud-transparent', 'hud-solid'].filter((c) => shell.contains(c)),
      preview: document.getElementById('hudPreview').className,
    };
  });
}

test('start order: later run and first run', async () => {
  const cases = [
    {
      storage: LATER,
      order: [
        'listen zok://snap',
        'listen zok://mode',
        'invoke get_tray_ui_state',
        'invoke check_environment',
        'invoke get_daemon_info',
        'invoke fit_window_height',
      ],
    },
    {
      storage: {},
      order: [
        'invoke set_window_mode',
        'listen zok://snap',
        'listen zok://mode',
        'invoke get_tray_ui_state',
        'invoke check_environment',
        'invoke get_daemon_info',
        'invoke fit_window_height',
      ],
    },
  ];
  for (const c of cases) {
    await withPage({ storage: c.storage }, async (p) => {
      const order = (await p.calls()).map((call) => `${call.kind} ${call.name}`);
      assert.deepEqual(order, c.order);
    });
  }
});

test('which view opens: first run, query "mode" and the stored mini flag', async () => {
  const cases = [
    {
      name: 'first run',
      storage: {},
      query: '',
      mini: false,
      view: 'setup',
      sent: [{ mini: false }],
    },
    {
      name: 'first run ignores mode and mini',
      storage: {},
      query: 'mode=mini',
      mini: true,
      view: 'setup',
      sent: [{ mini: false }],
    },
    {
      name: 'unreadable storage is a first run',
      storageFails: true,
      query: '',
      mini: false,
      view: 'setup',
      sent: [{ mini: false }],
    },
    {
      name: 'stored other than "1"',
      storage: { zok_onboarded_v1: 'yes' },
      query: '',
      mini: false,
      view: 'setup',
      sent: [{ mini: false }],
    },
    { name: 'later run', storage: LATER, query: '', mini: false, view: 'dash', sent: [] },
    {
      name: 'later run, mode=mini',
      storage: LATER,
      query: 'mode=mini',
      mini: false,
      view: 'mini',
      sent: [],
    },
    {
      name: 'later run, other mode',
      storage: LATER,
      query: 'mode=full',
      mini: false,
      view: 'dash',
      sent: [],
    },
    {
      name: 'later run, stored mini',
      storage: LATER,
      query: '',
      mini: true,
      view: 'mini',
      sent: [],
    },
  ];
  for (const c of cases) {
    const replies = { get_tray_ui_state: { value: { ...DEFAULT_STATE, mini: c.mini } } };
    await withPage(
      { storage: c.storage, storageFails: c.storageFails, query: c.query, replies },
      async (p) => {
        assert.equal(await view(p), c.view, c.name);
        assert.deepEqual(await p.calls('set_window_mode'), c.sent, c.name);
      },
    );
  }
});

test('the stored record reaches the controls', async () => {
  const cases = [
    { snap_enabled: false, bottom_center_margin: 120, auto_collapse_sec: 10, hud_opacity: 'solid' },
    {
      snap_enabled: true,
      bottom_center_margin: 60,
      auto_collapse_sec: 0,
      hud_opacity: 'transparent',
    },
    { snap_enabled: true, bottom_center_margin: 300, auto_collapse_sec: 7, hud_opacity: 'neon' },
    { snap_enabled: true, bottom_center_margin: 5, auto_collapse_sec: 4, hud_opacity: '' },
    { snap_enabled: false, bottom_center_margin: 101, auto_collapse_sec: 4, hud_opacity: 'Solid' },
    {
      snap_enabled: false,
      bottom_center_margin: 103,
      auto_collapse_sec: 4,
      hud_opacity: 'translucent',
    },
  ];
  const known = (v, list) => (list.includes(v) ? [v] : []);
  for (const stored of cases) {
    const state = { ...DEFAULT_STATE, ...stored };
    await withPage(
      { storage: LATER, replies: { get_tray_ui_state: { value: state } } },
      async (p) => {
        const margin = nearestMargin(stored.bottom_center_margin);
        const hud = known(stored.hud_opacity, ['translucent', 'transparent', 'solid']);
        assert.deepEqual(await controls(p), {
          snap: stored.snap_enabled,
          margin,
          label: `${margin}px`,
          hud,
          collapse: known(String(stored.auto_collapse_sec), ['0', '4', '10']),
          looks: hud.map((v) => `hud-${v}`),
          preview: `hud-preview hud-${stored.hud_opacity}`,
        });
      },
    );
  }
});

test('a stored style with a blank in it neither breaks the start nor hides the preview', async () => {
  const state = { ...DEFAULT_STATE, hud_opacity: 'solid hidden', mini: true };
  await withPage(
    { storage: LATER, replies: { get_tray_ui_state: { value: state } } },
    async (p) => {
      const c = await controls(p);
      assert.deepEqual([c.hud, c.looks, c.preview], [[], [], 'hud-preview']);
      assert.equal(await view(p), 'mini', 'the rest of the start still ran');
    },
  );
});

test('a failed read of the stored record keeps the values at load', async () => {
  // The check's outcome would write the same line: it is held.
  const replies = {
    get_tray_ui_state: { error: 'window error' },
    check_environment: { hold: true },
  };
  await withPage({ storage: LATER, query: 'mode=mini', replies }, async (p) => {
    assert.equal(await p.text('reconnectMsg'), '창 설정을 불러오지 못했어요.');
    const c = await controls(p);
    assert.deepEqual(
      [c.snap, c.margin, c.label, c.hud, c.collapse, c.looks],
      [true, 104, '104px', ['translucent'], ['4'], ['hud-translucent']],
    );
    assert.equal(await view(p), 'mini');
  });
});

test('a first run opens the setup at its first step, with one bar of the strip reached', async () => {
  await withPage({}, async (p) => {
    const setup = await p.page.evaluate(() => ({
      steps: Array.from(document.querySelectorAll('.ob-step.active'), (e) => e.dataset.step),
      bars: Array.from(document.querySelectorAll('.ob-progress > *'), (e) =>
        e.classList.contains('on'),
      ),
    }));
    assert.deepEqual(setup, { steps: ['1'], bars: [true, false, false] });
  });
});

test('finishing the setup stores the first-run mark; the next start is a later run', async () => {
  await withPage({}, async (p) => {
    assert.equal(await view(p), 'setup');
    // Step 3's button; the steps before it belong to the setup's own tests.
    await p.page.$eval('#obStart', (b) => b.click());
    await p.settle();
    assert.equal(await view(p), 'mini');
    assert.deepEqual(await p.calls('set_window_mode'), [{ mini: false }, { mini: true }]);
    await p.page.reload();
    await p.settle();
    assert.equal(await view(p), 'dash');
  });
});

test('a storage write that fails is reported', async () => {
  await withPage({ storageFails: true }, async (p) => {
    // Step 3's button; the steps before it belong to the setup's own tests.
    await p.page.$eval('#obStart', (b) => b.click());
    await p.settle();
    assert.equal(await p.text('reconnectMsg'), '설정을 저장하지 못했어요.');
    assert.equal(await view(p), 'mini');
  });
});

test('without the event facility the page still starts', async () => {
  await withPage({ storage: LATER, listen: false }, async (p) => {
    assert.deepEqual((await p.calls()).map((c) => `${c.kind} ${c.name}`).slice(0, 1), [
      'invoke get_tray_ui_state',
    ]);
  });
});

test('in an ordinary browser the page runs without the window class and sends nothing', async () => {
  await withPage({ storage: LATER, bridge: false, query: 'mode=mini' }, async (p) => {
    assert.deepEqual(await p.classes('shell'), ['shell', 'hud-translucent', 'mini']);
    assert.equal(
      await p.page.evaluate(() => document.body.classList.contains('app-window')),
      false,
    );
    assert.deepEqual(await p.calls(), []);
  });
});

test('in demo mode the bridge gets no command that needs the native side', async () => {
  await withPage({ storage: LATER, query: 'demo=1' }, async (p) => {
    assert.deepEqual(
      (await p.calls()).map((c) => c.name),
      ['fit_window_height'],
    );
  });
});

test('a subscription that throws or is refused does not stop the start', async () => {
  const state = { ...DEFAULT_STATE, hud_opacity: 'solid', mini: true };
  for (const listen of ['throws', 'rejects']) {
    const replies = { get_tray_ui_state: { value: state }, check_environment: { hold: true } };
    await withPage({ storage: LATER, listen, replies }, async (p) => {
      const order = (await p.calls()).map((call) => `${call.kind} ${call.name}`);
      assert.deepEqual(
        order,
        [
          'listen zok://snap',
          'listen zok://mode',
          'invoke get_tray_ui_state',
          'invoke check_environment',
          'invoke get_daemon_info',
        ],
        listen,
      );
      assert.equal(await view(p), 'mini', `${listen}: the stored record was applied`);
      assert.deepEqual((await controls(p)).looks, ['hud-solid'], listen);
      assert.equal(await p.text('reconnectMsg'), '', listen);
    });
  }
});

test('in an ordinary browser nothing is sent, even to a bridge that turns up later', async () => {
  await withPage({ storage: LATER, bridge: 'late' }, async (p) => {
    const { page } = p;
    await page.click('header .brand-name');
    await page.keyboard.press('ArrowUp');
    await page.click('.tab[data-tab=settings]');
    await page.click('#segHud [data-v=solid]');
    await page.click('#segCollapse [data-v="10"]');
    await page.click('#setSnap');
    await page.$eval('#setBottomMargin', (s) => {
      s.value = '140';
      s.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await page.click('#btnHide');
    await page.click('#btnMode');
    await page.hover('#hud');
    await page.click('#hHide');
    await page.click('#hExpand');
    await page.keyboard.press('Escape');
    await page.dblclick('#hudText');
    await p.dispatch('documentElement', 'mouseleave', {});
    await p.runFor(20000);
    await p.settle();
    assert.equal(await view(p), 'dash', 'the page itself switched');
    assert.deepEqual(await p.calls(), []);
    // Only the page's own check, which passes at once outside the app: no failure was reported.
    assert.equal(await p.text('reconnectMsg'), '준비가 끝났어요.');
  });
});
