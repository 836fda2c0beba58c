// Fitting the window height to the dashboard: the 2 px rule, the clamp and failed fits.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { suite } from './harness.mjs';

const withPage = suite();
const LATER = { zok_onboarded_v1: '1' };

// Grows the home panel by a spacer of h px.
function spacer(p, h) {
  return p.page.evaluate((height) => {
    let s = document.getElementById('testSpacer');
    if (!s) {
      s = document.createElement('div');
      s.id = 'testSpacer';
      document.getElementById('activeList').append(s);
    }
    s.style.height = `${height}px`;
  }, h);
}

// A tab click asks for a fit; the fake clock then runs its animation frame.
async function fitNow(p, tab = 'home') {
  await p.page.click(`.tab[data-tab=${tab}]`);
  await p.settle();
}

const heights = async (p) => (await p.calls('fit_window_height')).map((a) => a.height);

test('a change of 1 px is not sent, one of 2 px is', async () => {
  await withPage({ storage: LATER }, async (p) => {
    await spacer(p, 80);
    await fitNow(p);
    const base = (await heights(p)).at(-1);
    assert.ok(base > 280 && base < 560, `base ${base}`);
    await spacer(p, 81);
    await fitNow(p);
    assert.equal((await heights(p)).at(-1), base);
    await spacer(p, 82);
    await fitNow(p);
    assert.deepEqual((await heights(p)).slice(-2), [base, base + 2]);
  });
});

test('the height is clamped to 280..560', async () => {
  await withPage({ storage: LATER }, async (p) => {
    await spacer(p, 2000);
    await fitNow(p);
    assert.equal((await heights(p)).at(-1), 560);
    await fitNow(p, 'history');
    const raw = await p.page.evaluate(() =>
      document.querySelector('#dash header').offsetHeight + document.querySelector('.tabs').offsetHeight +
      document.getElementById('tab-history').scrollHeight);
    assert.ok(raw < 280, `history content ${raw}`);
    assert.equal((await heights(p)).at(-1), 280);
  });
});

test('after a switch of mode the same height is sent again', async () => {
  await withPage({ storage: LATER }, async (p) => {
    await spacer(p, 80);
    await fitNow(p);
    const base = (await heights(p)).at(-1);
    await p.page.click('#btnMode');
    await p.page.hover('#hud');
    await p.page.click('#hExpand');
    await p.settle();
    assert.deepEqual((await heights(p)).slice(-2), [base, base]);
    const order = (await p.calls()).map((c) => c.name).slice(-3);
    assert.deepEqual(order, ['set_window_mode', 'set_window_mode', 'fit_window_height']);
  });
});

test('the mini bar sends no height', async () => {
  await withPage({ storage: LATER, query: 'mode=mini' }, async (p) => {
    await spacer(p, 80);
    await p.settle();
    assert.deepEqual(await heights(p), []);
  });
});

test('a failed fit is forgotten only when no newer height went out', async () => {
  await withPage({ storage: LATER, replies: { fit_window_height: { hold: true } } }, async (p) => {
    await p.answerHeld({ value: null });
    await spacer(p, 80);
    await fitNow(p);
    const first = (await heights(p)).at(-1);
    await p.answerHeld({ error: 'window error' });
    await fitNow(p);
    assert.deepEqual((await heights(p)).slice(-2), [first, first], 'the failed height is sent again');

    await spacer(p, 120);
    await fitNow(p);
    const newer = (await heights(p)).at(-1);
    assert.ok(newer > first);
    await p.answerHeld({ error: 'window error' });
    await fitNow(p);
    assert.equal((await heights(p)).at(-1), newer);
    assert.equal((await heights(p)).filter((h) => h === newer).length, 1, 'the newer height stays');
  });
});

test('the setup view is measured while it is open', async () => {
  await withPage({}, async (p) => {
    const expected = await p.page.evaluate(() => {
      const v = document.getElementById('onboarding');
      return Math.min(560, Math.max(280, Math.ceil(v.scrollHeight + v.offsetHeight - v.clientHeight)));
    });
    assert.equal((await heights(p)).at(-1), expected);
  });
});
