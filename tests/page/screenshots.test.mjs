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
    const replies = { get_tray_ui_state: { value: { ...DEFAULT_STATE, hud_opacity: style, mini: true } } };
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
