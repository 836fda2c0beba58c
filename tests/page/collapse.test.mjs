// Automatic collapse of the dashboard once the pointer has stayed outside for the set delay.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DEFAULT_STATE, suite } from './harness.mjs';

const withPage = suite();
const LATER = { zok_onboarded_v1: '1' };
const withDelay = (sec) => ({ get_tray_ui_state: { value: { ...DEFAULT_STATE, auto_collapse_sec: sec } } });
const leave = (p) => p.dispatch('documentElement', 'mouseleave', {});
const enter = (p) => p.dispatch('documentElement', 'mouseenter', {});

function setHidden(p, hidden, notify) {
  return p.page.evaluate(([h, n]) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    if (n) document.dispatchEvent(new Event('visibilitychange'));
  }, [hidden, notify]);
}

test('leaving the window collapses the dashboard after the delay, not before', async () => {
  for (const sec of [4, 10, 7]) {
    await withPage({ storage: LATER, replies: withDelay(sec) }, async (p) => {
      await enter(p);
      await leave(p);
      await p.runFor(sec * 1000 - 1);
      assert.equal(await p.isMini(), false, `${sec} s`);
      await p.runFor(1);
      assert.equal(await p.isMini(), true, `${sec} s`);
      assert.deepEqual(await p.calls('set_window_mode'), [{ mini: true }]);
    });
  }
});

test('the ways of leaving: mouse-out to nowhere and the window losing focus', async () => {
  const ways = [
    (p) => p.dispatch('document', 'mouseout', { relatedTarget: null }),
    async (p) => {
      await leave(p);
      await p.runFor(3000);
      await p.dispatch('window', 'blur', {}, 'FocusEvent');
    },
  ];
  for (const way of ways) {
    await withPage({ storage: LATER }, async (p) => {
      await enter(p);
      await way(p);
      await p.runFor(3999);
      assert.equal(await p.isMini(), false);
      await p.runFor(1);
      assert.equal(await p.isMini(), true);
    });
  }
});

test('what holds the collapse back', async () => {
  const cases = [
    { name: 'pointer back inside', act: enter },
    { name: 'mouse move', act: (p) => p.dispatch('window', 'mousemove', {}) },
    { name: 'mouse press', act: (p) => p.dispatch('window', 'mousedown', {}) },
    { name: 'wheel', act: (p) => p.dispatch('window', 'wheel', {}, 'WheelEvent') },
    { name: 'document hidden', act: (p) => setHidden(p, true, true) },
    { name: 'hidden when it fires', act: (p) => setHidden(p, true, false) },
    { name: 'delay off', replies: withDelay(0) },
    { name: 'delay past the timer range', replies: withDelay(4000000) },
    { name: 'setup open', storage: {} },
    { name: 'ordinary browser', bridge: false },
  ];
  for (const c of cases) {
    await withPage({ storage: c.storage ?? LATER, replies: c.replies, bridge: c.bridge }, async (p) => {
      await leave(p);
      await p.runFor(1000);
      if (c.act) await c.act(p);
      await p.runFor(20000);
      assert.equal(await p.isMini(), false, c.name);
    });
  }
});

test('a key press while outside restarts the full delay', async () => {
  await withPage({ storage: LATER }, async (p) => {
    await leave(p);
    await p.runFor(3000);
    await p.page.keyboard.press('Shift');
    await p.runFor(3999);
    assert.equal(await p.isMini(), false);
    await p.runFor(1);
    assert.equal(await p.isMini(), true);
  });
});

test('the document shown again with the pointer outside restarts the delay', async () => {
  await withPage({ storage: LATER }, async (p) => {
    await leave(p);
    await setHidden(p, true, true);
    await p.runFor(10000);
    await setHidden(p, false, true);
    await p.runFor(3999);
    assert.equal(await p.isMini(), false);
    await p.runFor(1);
    assert.equal(await p.isMini(), true);
  });
});
