// Fitting the window height to the dashboard: the 2 px rule, the clamp and failed fits.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { suite } from './harness.mjs';

const withPage = suite();
const LATER = { zok_onboarded_v1: '1' };

// Grows the home panel by a spacer of h px, in the run list unless another parent is given.
function spacer(p, h, parent = 'activeList') {
  return p.page.evaluate(
    ([height, id]) => {
      let s = document.getElementById('testSpacer');
      if (!s) {
        s = document.createElement('div');
        s.id = 'testSpacer';
        document.getElementById(id).append(s);
      }
      s.style.height = `${height}px`;
    },
    [h, parent],
  );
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
    const raw = await p.page.evaluate(
      () =>
        document.querySelector('#dash header').offsetHeight +
        document.querySelector('.tabs').offsetHeight +
        document.getElementById('tab-history').scrollHeight,
    );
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
    assert.deepEqual(
      (await heights(p)).slice(-2),
      [first, first],
      'the failed height is sent again',
    );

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

// Counts the animation frames the page asks for that are still to run, and those that ran.
function countFrames(p) {
  return p.page.evaluate(() => {
    const request = window.requestAnimationFrame.bind(window);
    const frames = (window.__frames = { waiting: 0, ran: 0 });
    window.requestAnimationFrame = (callback) => {
      frames.waiting += 1;
      return request((time) => {
        frames.waiting -= 1;
        frames.ran += 1;
        callback(time);
      });
    };
  });
}

const frames = (p) => p.page.evaluate(() => ({ ...window.__frames }));

test('while no frame runs, as in a hidden window, one fit waits and measures once when frames resume', async () => {
  await withPage({ storage: LATER, online: true }, async (p) => {
    // Outside the run list, which every snapshot rebuilds.
    const grow = (h) => spacer(p, h, 'tab-home');
    await grow(100);
    await fitNow(p);
    const sent = await heights(p);
    const base = sent.at(-1);
    assert.ok(base > 280 && base < 500, `base ${base}`);
    await countFrames(p);
    // The fake clock stands still: snapshots land and the panel grows, but no frame runs.
    const daemon = withPage.daemon();
    for (let i = 1; i <= 30; i += 1) {
      daemon.pushSnapshot({
        ...daemon.snapshot,
        savings: { ...daemon.snapshot.savings, totalUsage: { effectiveTokens: i } },
      });
    }
    await p.waitFor(async () => (await p.text('uUsed')) === '30', 'the snapshots were drawn');
    await grow(140);
    assert.deepEqual(await frames(p), { waiting: 1, ran: 0 }, 'fits waiting while no frame runs');
    await p.runFor(16);
    assert.equal((await frames(p)).ran, 1, 'fits run in the first frame');
    await p.settle();
    assert.deepEqual(
      (await heights(p)).slice(sent.length),
      [base + 40],
      'heights sent for the change',
    );
  });
});

// The native side sets the window to the height it was sent; the harness's window is the viewport.
async function windowTo(p, height) {
  await p.page.setViewportSize({ width: 420, height });
  await p.settle();
}

// Whether the setup view shows all of its content at this window height, without scrolling.
async function setupFits(p, height) {
  await windowTo(p, height);
  return p.page.evaluate(() => {
    const v = document.getElementById('onboarding');
    return v.scrollHeight <= v.clientHeight;
  });
}

// The native side's window follows the last height; it fits the content exactly when the view
// needs no scrolling at that height but would at 2 px less.
async function assertFitsExactly(p, what) {
  const sent = await heights(p);
  const height = sent.at(-1);
  assert.ok(height > 280 && height < 560, `${what}: ${height} lies inside the clamp`);
  assert.equal(await setupFits(p, height - 2), false, `${what}: ${height} leaves empty room`);
  assert.equal(await setupFits(p, height), true, `${what}: ${height} is too short`);
  assert.deepEqual(await heights(p), sent, `${what}: the window's own height changed the fit`);
  return height;
}

// Shows setup step n the way a change of step does, and waits for the size change to ask for a fit.
async function showStep(p, n) {
  const before = (await heights(p)).length;
  await p.page.evaluate((step) => {
    for (const e of document.querySelectorAll('.ob-step'))
      e.classList.toggle('active', e.dataset.step === String(step));
  }, n);
  await p.until(async () => (await heights(p)).length > before, `no fit after step ${n} showed`);
}

test("the setup view sends its content's height, down as well as up", async () => {
  await withPage({}, async (p) => {
    const first = await assertFitsExactly(p, 'at start');
    await p.page.evaluate(() => {
      const tall = document.createElement('div');
      tall.id = 'testSpacer';
      tall.style.height = '40px';
      document.getElementById('obPlanMount').append(tall);
    });
    await showStep(p, 3);
    const third = await assertFitsExactly(p, 'step 3 with the plan picker and more');
    assert.ok(third > first, `step 3 ${third} is taller than step 1 ${first}`);
    await showStep(p, 1);
    assert.equal(await assertFitsExactly(p, 'back at step 1'), first);
  });
});

test('a panel or a setup step that changes size asks for a fit by itself', async () => {
  const cases = [
    { name: 'home panel', storage: LATER, parent: '#activeList' },
    { name: 'setup step', storage: {}, parent: '.ob-step.active .ob-status' },
  ];
  for (const c of cases) {
    await withPage({ storage: c.storage }, async (p) => {
      const before = await heights(p);
      await windowTo(p, before.at(-1));
      await p.page.$eval(c.parent, (parent) => {
        const grown = document.createElement('div');
        grown.style.height = '60px';
        parent.append(grown);
      });
      await p.until(
        async () => (await heights(p)).length > before.length,
        `${c.name}: no fit after it grew`,
      );
      assert.ok((await heights(p)).at(-1) > before.at(-1), `${c.name}: the window grows`);
    });
  }
});

test('a fit leaves the setup view scrolled where it was', async () => {
  await withPage({}, async (p) => {
    await p.page.evaluate(() => {
      const tall = document.createElement('div');
      tall.style.height = '600px';
      document.querySelector('.ob-step.active .ob-status').append(tall);
    });
    await p.settle();
    await p.page.$eval('#onboarding', (v) => {
      v.scrollTop = 120;
    });
    const before = (await heights(p)).length;
    // The tray asking for the mini bar sends the window back, and a fit with it.
    await p.emit('zok://mode', { mini: true });
    assert.deepEqual((await heights(p)).slice(before), [560]);
    assert.equal(await p.page.$eval('#onboarding', (v) => v.scrollTop), 120);
  });
});
