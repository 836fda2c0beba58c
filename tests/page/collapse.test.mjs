// Automatic collapse of the dashboard once the pointer has stayed outside for the set delay.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DEFAULT_STATE, suite } from './harness.mjs';

const withPage = suite();
const LATER = { zok_onboarded_v1: '1' };
const withDelay = (sec) => ({
  get_tray_ui_state: { value: { ...DEFAULT_STATE, auto_collapse_sec: sec } },
});
const leave = (p) => p.dispatch('documentElement', 'mouseleave', {});
const enter = (p) => p.dispatch('documentElement', 'mouseenter', {});

function setHidden(p, hidden, notify) {
  return p.page.evaluate(
    ([h, n]) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      if (n) document.dispatchEvent(new Event('visibilitychange'));
    },
    [hidden, notify],
  );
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
    await withPage(
      { storage: c.storage ?? LATER, replies: c.replies, bridge: c.bridge },
      async (p) => {
        await leave(p);
        await p.runFor(1000);
        if (c.act) await c.act(p);
        await p.runFor(20000);
        assert.equal(await p.isMini(), false, c.name);
      },
    );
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

test('the stored delay replaces the one at load from the start on, the pointer never in', async () => {
  for (const c of [
    { sec: 4, folds: 4000 },
    { sec: 10, folds: 10000 },
    { sec: 0, folds: null },
  ]) {
    await withPage({ storage: LATER, replies: withDelay(c.sec) }, async (p) => {
      const at = c.folds ?? 20000;
      await p.runFor(at - 1 - (await p.sinceStart()));
      assert.equal(await p.isMini(), false, `${c.sec} s: not before ${at} ms`);
      await p.runFor(1);
      assert.equal(await p.isMini(), c.folds !== null, `${c.sec} s at ${at} ms`);
    });
  }
});

test('choosing a delay while the pointer is outside restarts the countdown with it', async () => {
  for (const c of [
    { choose: '10', folds: 10000 },
    { choose: '0', folds: null },
  ]) {
    await withPage({ storage: LATER }, async (p) => {
      await p.page.click('.tab[data-tab=settings]');
      await leave(p);
      await p.runFor(3000);
      // By keyboard, so that the pointer stays outside.
      await p.page.focus(`#segCollapse [data-v="${c.choose}"]`);
      await p.page.keyboard.press('Space');
      const at = c.folds ?? 20000;
      await p.runFor(at - 1);
      assert.equal(await p.isMini(), false, `${c.choose} s: not before ${at} ms`);
      await p.runFor(1);
      assert.equal(await p.isMini(), c.folds !== null, `${c.choose} s at ${at} ms`);
    });
  }
});

// Keeps the delays of the page's pending timers, readable as window.__pendingTimers().
function trackTimers(p) {
  return p.page.evaluate(() => {
    const pending = new Map();
    const set = window.setTimeout;
    const clear = window.clearTimeout;
    window.setTimeout = (fn, ms, ...rest) => {
      const id = set(() => {
        pending.delete(id);
        fn(...rest);
      }, ms);
      pending.set(id, ms);
      return id;
    };
    window.clearTimeout = (id) => {
      pending.delete(id);
      clear(id);
    };
    window.__pendingTimers = () => Array.from(pending.values());
  });
}

test('no collapse countdown runs while the setup view shows', async () => {
  for (const c of [
    { storage: {}, runs: false },
    { storage: LATER, runs: true },
  ]) {
    await withPage({ storage: c.storage }, async (p) => {
      await trackTimers(p);
      await enter(p);
      await leave(p);
      await p.page.keyboard.press('Shift');
      await p.dispatch('window', 'blur', {}, 'FocusEvent');
      const pending = await p.page.evaluate(() => window.__pendingTimers());
      assert.equal(
        pending.includes(4000),
        c.runs,
        `pending timers ${pending} with ${JSON.stringify(c.storage)}`,
      );
    });
  }
});

test('the mini bar forgets the pointer: the dashboard the tray opens folds again if it stays away', async () => {
  await withPage({ storage: LATER }, async (p) => {
    await enter(p);
    await p.page.$eval('#btnMode', (b) => b.click());
    const shown = await p.sinceStart();
    await p.emit('zok://mode', { mini: false });
    await p.runFor(shown + 3999 - (await p.sinceStart()));
    assert.equal(await p.isMini(), false);
    await p.runFor(1);
    assert.equal(await p.isMini(), true);
  });
});
