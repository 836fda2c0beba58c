// Window control: arrow-key nudge, drag on a plain first press, and hide.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { suite } from './harness.mjs';

const withPage = suite();
const LATER = { zok_onboarded_v1: '1' };

test('arrow keys nudge by 8, or 1 with Shift, but not in fields or with Ctrl, Alt or Meta', async () => {
  const field = {
    slider: async (p) => {
      await p.page.click('.tab[data-tab=settings]');
      await p.page.focus('#setBottomMargin');
    },
    select: async (p) => {
      await p.page.click('.tab[data-tab=settings]');
      await p.page.evaluate(() => {
        const s = document.createElement('select');
        document.getElementById('setPlanMount').append(s);
        s.focus();
      });
    },
    editable: async (p) => {
      await p.page.click('.tab[data-tab=settings]');
      await p.page.evaluate(() => {
        const d = document.createElement('div');
        d.contentEditable = 'true';
        document.getElementById('setPlanMount').append(d);
        d.focus();
      });
    },
    tab: (p) => p.page.focus('.tab[data-tab=home]'),
  };
  const cases = [
    { key: 'ArrowUp', sent: [{ dx: 0, dy: -8 }] },
    { key: 'ArrowDown', sent: [{ dx: 0, dy: 8 }] },
    { key: 'ArrowLeft', sent: [{ dx: -8, dy: 0 }] },
    { key: 'ArrowRight', sent: [{ dx: 8, dy: 0 }] },
    { key: 'Shift+ArrowLeft', sent: [{ dx: -1, dy: 0 }] },
    { key: 'Shift+ArrowDown', sent: [{ dx: 0, dy: 1 }] },
    { key: 'Control+ArrowUp', sent: [] },
    { key: 'Alt+ArrowUp', sent: [] },
    { key: 'Meta+ArrowUp', sent: [] },
    { key: 'PageUp', sent: [] },
    { key: 'ArrowUp', focus: 'slider', sent: [] },
    { key: 'ArrowUp', focus: 'select', sent: [] },
    { key: 'ArrowUp', focus: 'editable', sent: [] },
    { key: 'ArrowUp', focus: 'tab', sent: [{ dx: 0, dy: -8 }] },
    { key: 'ArrowRight', start: 'mode=mini', sent: [{ dx: 8, dy: 0 }] },
    { key: 'ArrowRight', storage: {}, sent: [{ dx: 8, dy: 0 }] },
  ];
  for (const c of cases) {
    await withPage({ storage: c.storage ?? LATER, query: c.start }, async (p) => {
      if (c.focus) await field[c.focus](p);
      await p.page.keyboard.press(c.key);
      assert.deepEqual(await p.calls('nudge_window'), c.sent, JSON.stringify(c));
    });
  }
});

test('a plain first press on the header or the mini bar starts the drag', async () => {
  // A double click is two presses: only its first one may drag.
  const cases = [
    { on: 'header .brand-name', drags: 1 },
    { on: 'header .brand-name', button: 'right', drags: 0 },
    { on: 'header .brand-name', button: 'middle', drags: 0 },
    { on: 'header .brand-name', clickCount: 2, drags: 1 },
    { on: '#btnMode', drags: 0 },
    { on: '#btnHide svg', drags: 0 },
    { on: '.tabs', drags: 0 },
    { on: '#hudText', query: 'mode=mini', drags: 1 },
    { on: '#hudText', query: 'mode=mini', clickCount: 2, drags: 1 },
    { on: '#hExpand svg', query: 'mode=mini', drags: 0 },
    { on: '#hPause', query: 'mode=mini', online: true, drags: 0 },
    { on: '.ob-title', storage: {}, drags: 0 },
    { on: 'header .brand-name', query: 'demo=1', drags: 0 },
  ];
  for (const c of cases) {
    await withPage({ storage: c.storage ?? LATER, query: c.query, online: c.online }, async (p) => {
      if (c.query === 'mode=mini') await p.page.hover('#hud');
      await p.page
        .locator(c.on)
        .first()
        .click({ button: c.button ?? 'left', clickCount: c.clickCount ?? 1 });
      await p.settle();
      assert.equal((await p.calls('start_drag')).length, c.drags, JSON.stringify(c));
    });
  }
});

test('the hide buttons hide the window only with the native side', async () => {
  const cases = [
    { button: '#btnHide', query: '', sent: 1 },
    { button: '#hHide', query: 'mode=mini', sent: 1 },
    { button: '#btnHide', query: 'demo=1', sent: 0 },
  ];
  for (const c of cases) {
    await withPage({ storage: LATER, query: c.query }, async (p) => {
      if (c.query === 'mode=mini') await p.page.hover('#hud');
      await p.page.click(c.button);
      assert.equal((await p.calls('hide_window')).length, c.sent, JSON.stringify(c));
    });
  }
});

test('the keys the page takes lose their default action; the others keep it', async () => {
  const inSlider = async (p) => {
    await p.page.click('.tab[data-tab=settings]');
    await p.page.focus('#setBottomMargin');
  };
  const cases = [
    { key: 'ArrowUp', prevented: true },
    { key: 'Shift+ArrowLeft', prevented: true },
    { key: 'ArrowDown', start: 'mode=mini', prevented: true },
    { key: 'ArrowRight', storage: {}, prevented: true },
    { key: 'Control+ArrowUp', prevented: false },
    { key: 'ArrowUp', before: inSlider, prevented: false },
    { key: 'ArrowUp', bridge: false, prevented: false },
    { key: 'PageDown', prevented: false },
    { key: 'Escape', prevented: true },
    { key: 'Escape', bridge: false, prevented: true },
    { key: 'Escape', start: 'mode=mini', prevented: false },
    { key: 'Escape', storage: {}, prevented: false },
    { key: 'Escape', before: inSlider, prevented: false },
  ];
  for (const c of cases) {
    await withPage({ storage: c.storage ?? LATER, query: c.start, bridge: c.bridge }, async (p) => {
      if (c.before) await c.before(p);
      // Listens after the page's own listener, on the way up.
      await p.page.evaluate(() => {
        window.__keys = [];
        window.addEventListener('keydown', (e) => {
          if (!['Shift', 'Control', 'Alt', 'Meta'].includes(e.key))
            window.__keys.push(e.defaultPrevented);
        });
      });
      await p.page.keyboard.press(c.key);
      assert.deepEqual(
        await p.page.evaluate(() => window.__keys),
        [c.prevented],
        JSON.stringify(c),
      );
    });
  }
});
