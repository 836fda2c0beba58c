// Display modes: the buttons, the two native events, Escape and the tabs.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DEFAULT_STATE, suite } from './harness.mjs';

const withPage = suite();
const LATER = { zok_onboarded_v1: '1' };
const STARTS = {
  dash: { storage: LATER },
  mini: { storage: LATER, query: 'mode=mini' },
  setup: { storage: {} },
  // Online, so that the pause button takes clicks.
  miniOnline: { storage: LATER, query: 'mode=mini', online: true },
};

async function view(p) {
  const shell = await p.classes('shell');
  if (shell.includes('onboarding-open')) return 'setup';
  return shell.includes('mini') ? 'mini' : 'dash';
}

test('the mode buttons switch the view and tell the native side', async () => {
  const cases = [
    { start: 'dash', act: (p) => p.page.click('#btnMode'), view: 'mini', sent: [{ mini: true }] },
    {
      start: 'mini',
      act: async (p) => {
        await p.page.hover('#hud');
        await p.page.click('#hExpand');
      },
      view: 'dash',
      sent: [{ mini: false }],
    },
    {
      start: 'mini',
      act: (p) => p.page.dblclick('#hudText'),
      view: 'dash',
      sent: [{ mini: false }],
    },
    {
      start: 'miniOnline',
      act: async (p) => {
        await p.page.hover('#hud');
        await p.page.dblclick('#hPause');
      },
      view: 'mini',
      sent: [],
    },
    {
      start: 'setup',
      act: (p) => p.page.$eval('#btnMode', (b) => b.click()),
      view: 'setup',
      sent: [],
    },
  ];
  for (const c of cases) {
    await withPage(STARTS[c.start], async (p) => {
      await p.clearCalls();
      await c.act(p);
      await p.settle();
      assert.equal(await view(p), c.view);
      assert.deepEqual(await p.calls('set_window_mode'), c.sent);
    });
  }
});

test('"zok://mode" follows the tray menu; during the setup it refuses the mini bar', async () => {
  const cases = [
    { start: 'dash', payload: { mini: true }, view: 'mini', sent: [] },
    { start: 'mini', payload: { mini: false }, view: 'dash', sent: [] },
    { start: 'mini', payload: {}, view: 'dash', sent: [] },
    { start: 'mini', payload: null, view: 'dash', sent: [] },
    { start: 'setup', payload: { mini: true }, view: 'setup', sent: [{ mini: false }] },
    { start: 'setup', payload: { mini: false }, view: 'setup', sent: [] },
  ];
  for (const c of cases) {
    await withPage(STARTS[c.start], async (p) => {
      await p.clearCalls();
      await p.emit('zok://mode', c.payload);
      assert.equal(await view(p), c.view, JSON.stringify(c));
      assert.deepEqual(await p.calls('set_window_mode'), c.sent, JSON.stringify(c));
    });
  }
});

test('"zok://snap" sets the switch and saves nothing', async () => {
  for (const [stored, payload] of [
    [true, false],
    [false, true],
  ]) {
    const replies = { get_tray_ui_state: { value: { ...DEFAULT_STATE, snap_enabled: stored } } };
    await withPage({ storage: LATER, replies }, async (p) => {
      await p.emit('zok://snap', payload);
      assert.equal(await p.page.isChecked('#setSnap'), payload);
      assert.deepEqual(await p.calls('update_tray_settings'), []);
    });
  }
});

test('Escape collapses the dashboard only on a first press outside fields and the setup', async () => {
  const press = (init) => (p) =>
    p.dispatch('document', 'keydown', { key: 'Escape', ...init }, 'KeyboardEvent');
  const cases = [
    { name: 'first press', start: 'dash', act: press({}), view: 'mini', sent: [{ mini: true }] },
    { name: 'auto-repeat', start: 'dash', act: press({ repeat: true }), view: 'dash', sent: [] },
    { name: 'mini bar', start: 'mini', act: press({}), view: 'mini', sent: [] },
    { name: 'setup', start: 'setup', act: press({}), view: 'setup', sent: [] },
    {
      name: 'in a field',
      start: 'dash',
      act: async (p) => {
        await p.page.click('.tab[data-tab=settings]');
        await p.page.focus('#setBottomMargin');
        await p.page.keyboard.press('Escape');
      },
      view: 'dash',
      sent: [],
    },
    {
      name: 'real key',
      start: 'dash',
      act: (p) => p.page.keyboard.press('Escape'),
      view: 'mini',
      sent: [{ mini: true }],
    },
  ];
  for (const c of cases) {
    await withPage(STARTS[c.start], async (p) => {
      await p.clearCalls();
      await c.act(p);
      await p.settle();
      assert.equal(await view(p), c.name === 'setup' ? 'setup' : c.view, c.name);
      assert.deepEqual(await p.calls('set_window_mode'), c.sent, c.name);
    });
  }
});

test('outside the application Escape still switches the page', async () => {
  await withPage({ storage: LATER, bridge: false }, async (p) => {
    await p.page.keyboard.press('Escape');
    assert.equal(await view(p), 'mini');
  });
});

test('a tab shows its own panel and no other', async () => {
  await withPage({ storage: LATER }, async (p) => {
    for (const tab of ['history', 'settings', 'home']) {
      await p.page.click(`.tab[data-tab=${tab}]`);
      const active = await p.page.evaluate(() =>
        Array.from(document.querySelectorAll('.tab.active, .panel.active')).map(
          (e) => e.dataset.tab || e.id,
        ),
      );
      assert.deepEqual(active, [tab, `tab-${tab}`]);
      assert.ok(await p.page.isVisible(`#tab-${tab}`));
    }
  });
});
