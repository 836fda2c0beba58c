// Screenshots to look at: the mini bar in its three styles, each dashboard tab, the setup view.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { DEFAULT_STATE, artefactDir, suite } from './harness.mjs';

const withPage = suite();
const LATER = { zok_onboarded_v1: '1' };
const dir = artefactDir();

async function shoot(p, name) {
  const file = path.join(dir, `${name}.png`);
  await p.page.screenshot({ path: file, omitBackground: true });
  assert.ok(fs.statSync(file).size > 0);
}

test('the mini bar in the three styles', async () => {
  for (const style of ['translucent', 'transparent', 'solid']) {
    const replies = {
      get_tray_ui_state: { value: { ...DEFAULT_STATE, hud_opacity: style, mini: true } },
    };
    await withPage({ storage: LATER, replies, viewport: { width: 380, height: 44 } }, async (p) => {
      await shoot(p, `mini-${style}`);
      await p.page.hover('#hud');
      await p.page.locator('#hHide').click({ trial: true });
      await shoot(p, `mini-${style}-open`);
    });
  }
});

test('each dashboard tab and the setup view', async () => {
  await withPage({ storage: LATER }, async (p) => {
    for (const tab of ['home', 'history', 'settings']) {
      await p.page.click(`.tab[data-tab=${tab}]`);
      await shoot(p, `dash-${tab}`);
    }
  });
  await withPage({}, async (p) => {
    await shoot(p, 'setup');
  });
});

test('the mini bar with all four figures: open under the pointer, and with the focus ring', async () => {
  const replies = { get_tray_ui_state: { value: { ...DEFAULT_STATE, mini: true } } };
  await withPage({ storage: LATER, replies, viewport: { width: 380, height: 44 } }, async (p) => {
    await p.page.evaluate(() => {
      document.getElementById('hudText').textContent = '작업 2개 진행 중';
      document.getElementById('hudMetric').textContent = '12.3% · ₩1,234,567 · $851.42 · 1.2M 토큰';
    });
    await shoot(p, 'mini-four');
    await p.page.hover('#hudText');
    await p.finishTransitions();
    await shoot(p, 'mini-four-open');
    await p.page.keyboard.press('Tab');
    await p.page.keyboard.press('Tab');
    await p.finishTransitions();
    await shoot(p, 'mini-four-focus');
  });
});

test('the setup view at the height it asked for', async () => {
  await withPage({}, async (p) => {
    const [fit] = (await p.calls('fit_window_height')).slice(-1);
    await p.page.setViewportSize({ width: 420, height: fit.height });
    await p.settle();
    await shoot(p, 'setup-fitted');
  });
});
