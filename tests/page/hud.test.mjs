// The mini bar as Chromium lays it out: who gives way when the row is full, the action buttons
// opening under the pointer and the keyboard, the focus ring, and which view the root shows.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { suite } from './harness.mjs';

const withPage = suite();
// Taller than the bar, so that the pointer can rest outside it.
const MINI = {
  storage: { zok_onboarded_v1: '1' },
  query: 'mode=mini',
  viewport: { width: 380, height: 120 },
};
// Online, so that the pause button is enabled and takes the focus.
const MINI_ONLINE = { ...MINI, online: true };
const FOUR_FIGURES = '12.3% · ₩1,234,567 · $851.42 · 1.2M 토큰';
const LONG_TEXT = '작업 3개 진행 중 · 오늘 ₩12,345 아낌 · 마지막 작업 설정 저장소 정리';
const BUTTONS = ['hPause', 'hExpand', 'hHide'];

function fill(p, text, metric) {
  return p.page.evaluate(
    ([t, m]) => {
      document.getElementById('hudText').textContent = t;
      document.getElementById('hudMetric').textContent = m;
    },
    [text, metric],
  );
}

async function pointerOn(p, selector) {
  if (selector) await p.page.hover(selector);
  else await p.page.mouse.move(190, 100);
  await p.finishTransitions();
}

// The bar's parts as laid out: boxes, whether a part cuts its content, and its look.
function layout(p) {
  return p.page.evaluate((buttons) => {
    const part = (e) => {
      const r = e.getBoundingClientRect();
      const style = getComputedStyle(e);
      return {
        left: r.left,
        right: r.right,
        width: r.width,
        cut: e.scrollWidth > e.clientWidth,
        ellipsis: style.textOverflow === 'ellipsis' && style.whiteSpace === 'nowrap',
        opacity: style.opacity,
      };
    };
    const hud = document.getElementById('hud');
    const style = getComputedStyle(hud);
    const r = hud.getBoundingClientRect();
    return {
      inner: {
        left: r.left + parseFloat(style.paddingLeft),
        right: r.right - parseFloat(style.paddingRight),
      },
      gap: parseFloat(style.columnGap),
      text: part(document.getElementById('hudText')),
      metric: part(document.getElementById('hudMetric')),
      actions: part(document.querySelector('.hud-actions')),
      buttons: buttons.map((id) => part(document.getElementById(id))),
    };
  }, BUTTONS);
}

function assertButtonsInside(l, what) {
  for (const [i, b] of l.buttons.entries()) {
    assert.ok(
      b.left >= l.inner.left - 0.5 && b.right <= l.inner.right + 0.5,
      `${what}: ${BUTTONS[i]} at ${b.left}..${b.right} lies outside ${l.inner.left}..${l.inner.right}`,
    );
    assert.equal(b.cut, false, `${what}: ${BUTTONS[i]} cut`);
  }
}

test('an empty figure takes no room: the text reaches one gap before the closed buttons', async () => {
  await withPage(MINI, async (p) => {
    await fill(p, '연결됨', '');
    await pointerOn(p, null);
    const l = await layout(p);
    assert.equal(l.actions.width, 0, 'the buttons are closed');
    assert.ok(
      Math.abs(l.actions.left - l.text.right - l.gap) < 0.5,
      `text ends at ${l.text.right}, the buttons start at ${l.actions.left}, the gap is ${l.gap}`,
    );
  });
});

test('a long status text ends in an ellipsis; the figures and the open buttons keep their width', async () => {
  await withPage(MINI, async (p) => {
    await fill(p, LONG_TEXT, '₩1,234');
    await pointerOn(p, '#hudText');
    const l = await layout(p);
    assert.equal(l.text.cut, true, 'the text is longer than its room');
    assert.equal(l.text.ellipsis, true, 'the text ends in an ellipsis');
    assert.equal(l.metric.cut, false, 'the figure is whole');
    assert.ok(l.text.right <= l.metric.left - l.gap + 0.5, 'the text stays left of the figure');
    assertButtonsInside(l, 'long text');
  });
});

test('with all four figures the open buttons stay inside the bar and the figures give way', async () => {
  await withPage(MINI, async (p) => {
    await fill(p, '연결됨', FOUR_FIGURES);
    await pointerOn(p, null);
    const closed = await layout(p);
    assert.equal(closed.metric.cut, false, 'closed, the four figures fit');

    await pointerOn(p, '#hudText');
    const open = await layout(p);
    assertButtonsInside(open, 'four figures');
    assert.equal(open.text.width, 0, 'the status text gave way first');
    assert.equal(open.metric.cut, true, 'the figures gave way next');
    assert.equal(open.metric.ellipsis, true, 'the figures end in an ellipsis');
  });
});

test('keyboard focus in the bar opens the buttons as the pointer does', async () => {
  await withPage(MINI_ONLINE, async (p) => {
    await pointerOn(p, null);
    const closed = await layout(p);
    assert.deepEqual([closed.actions.width, closed.actions.opacity], [0, '0']);
    await p.page.keyboard.press('Tab');
    assert.equal(await p.page.evaluate(() => document.activeElement.id), 'hPause');
    await p.finishTransitions();
    const open = await layout(p);
    assert.equal(open.actions.opacity, '1');
    assertButtonsInside(open, 'focus');
    for (const b of open.buttons)
      assert.ok(b.right <= open.actions.right + 0.5, 'inside the open group');
  });
});

// Decodes a screenshot in a page of its own: {width, height, data} with RGBA bytes.
async function pixels(p, clip) {
  const png = await p.page.screenshot({ clip });
  const blank = await p.context.newPage();
  try {
    return await blank.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const g = canvas.getContext('2d');
      g.drawImage(bitmap, 0, 0);
      return {
        width: bitmap.width,
        data: Array.from(g.getImageData(0, 0, bitmap.width, bitmap.height).data),
      };
    }, png.toString('base64'));
  } finally {
    await blank.close();
  }
}

// How much greener than red the pixel is: the ring is rgba(45, 212, 160, 0.45), the bar grey.
function greenness(image, x, y) {
  const i = (y * image.width + x) * 4;
  return image.data[i + 1] - image.data[i];
}

test('the focus ring shows whole on all four sides of each open button', async () => {
  await withPage(MINI_ONLINE, async (p) => {
    await pointerOn(p, '#hudText');
    const clip = await p.box('#hud');
    const plain = await pixels(p, clip);
    for (const [i, id] of BUTTONS.entries()) {
      await p.page.keyboard.press('Tab');
      assert.equal(await p.page.evaluate(() => document.activeElement.id), id);
      await p.finishTransitions();
      const b = await p.box(`#${id}`);
      const ringed = await pixels(p, clip);
      // One pixel outside each edge, at the edge's middle, relative to the shot.
      const midX = Math.round((b.left + b.right) / 2 - clip.x);
      const midY = Math.round((b.top + b.bottom) / 2 - clip.y);
      const sides = {
        left: [Math.floor(b.left - clip.x) - 1, midY],
        right: [Math.ceil(b.right - clip.x), midY],
        top: [midX, Math.floor(b.top - clip.y) - 1],
        bottom: [midX, Math.ceil(b.bottom - clip.y)],
      };
      for (const [side, [x, y]] of Object.entries(sides)) {
        assert.ok(greenness(plain, x, y) < 20, `${id} ${side}: no ring before the focus`);
        assert.ok(greenness(ringed, x, y) > 40, `${id} ${side}: the ring is cut (button ${i + 1})`);
      }
    }
  });
});

test("the root's classes choose the one view shown; hidden beats every display rule", async () => {
  const cases = [
    { classes: [], shown: 'dash' },
    { classes: ['mini'], shown: 'hud' },
    { classes: ['onboarding-open'], shown: 'onboarding' },
    { classes: ['mini', 'onboarding-open'], shown: 'onboarding' },
  ];
  // Online, so that the connection notice is hidden as at load.
  await withPage({ storage: { zok_onboarded_v1: '1' }, online: true }, async (p) => {
    for (const c of cases) {
      const shown = await p.page.evaluate((classes) => {
        const shell = document.getElementById('shell');
        shell.classList.remove('mini', 'onboarding-open');
        shell.classList.add(...classes);
        return ['hud', 'dash', 'onboarding'].filter(
          (id) => getComputedStyle(document.getElementById(id)).display !== 'none',
        );
      }, c.classes);
      assert.deepEqual(shown, [c.shown], c.classes.join(' ') || 'no class');
    }
    const hidden = await p.page.evaluate(() =>
      ['envBanner', 'connBanner', 'homeBar', 'obInstall', 'obRetry'].map(
        (id) => getComputedStyle(document.getElementById(id)).display,
      ),
    );
    assert.deepEqual(hidden, ['none', 'none', 'none', 'none', 'none']);
  });
});
