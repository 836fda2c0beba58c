// Display settings: what each control saves, the slider's label and failed saves.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DEFAULT_STATE, suite } from './harness.mjs';

const withPage = suite();
const LATER = { zok_onboarded_v1: '1' };
const AT_LOAD = {
  snapEnabled: true,
  bottomCenterMargin: 104,
  autoCollapseSec: 4,
  hudOpacity: 'translucent',
};

async function openSettings(p) {
  await p.page.click('.tab[data-tab=settings]');
}

async function slide(p, value) {
  await p.page.$eval(
    '#setBottomMargin',
    (s, v) => {
      s.value = String(v);
      s.dispatchEvent(new Event('input', { bubbles: true }));
      s.dispatchEvent(new Event('change', { bubbles: true }));
    },
    value,
  );
}

test('each control saves all four settings at once', async () => {
  const cases = [
    { act: (p) => p.page.click('#segHud [data-v=solid]'), sent: { hudOpacity: 'solid' } },
    {
      act: (p) => p.page.click('#segHud [data-v=transparent]'),
      sent: { hudOpacity: 'transparent' },
    },
    { act: (p) => p.page.click('#segCollapse [data-v="0"]'), sent: { autoCollapseSec: 0 } },
    { act: (p) => p.page.click('#segCollapse [data-v="10"]'), sent: { autoCollapseSec: 10 } },
    { act: (p) => p.page.click('#setSnap'), sent: { snapEnabled: false } },
    { act: (p) => p.page.click('.set-row.inline .set-label'), sent: { snapEnabled: false } },
    { act: (p) => slide(p, 140), sent: { bottomCenterMargin: 140 } },
  ];
  for (const c of cases) {
    await withPage({ storage: LATER }, async (p) => {
      await openSettings(p);
      await c.act(p);
      await p.settle();
      assert.deepEqual(await p.calls('update_tray_settings'), [{ ...AT_LOAD, ...c.sent }]);
    });
  }
});

test('a chosen style marks its segment and sets the root and the preview', async () => {
  await withPage({ storage: LATER }, async (p) => {
    await openSettings(p);
    for (const v of ['solid', 'transparent', 'translucent']) {
      await p.page.click(`#segHud [data-v=${v}]`);
      const shell = await p.classes('shell');
      assert.deepEqual(
        shell.filter((c) => c.startsWith('hud-')),
        [`hud-${v}`],
      );
      assert.deepEqual(await p.classes('hudPreview'), ['hud-preview', `hud-${v}`]);
      const pressed = await p.page.$$eval('#segHud [aria-pressed=true]', (b) =>
        b.map((x) => x.dataset.v),
      );
      assert.deepEqual(pressed, [v]);
    }
  });
});

test('moving the slider changes only its label; releasing it saves', async () => {
  await withPage({ storage: LATER }, async (p) => {
    await openSettings(p);
    await p.page.$eval('#setBottomMargin', (s) => {
      s.value = '160';
      s.dispatchEvent(new Event('input', { bubbles: true }));
    });
    assert.equal(await p.text('setBottomMarginVal'), '160px');
    assert.deepEqual(await p.calls('update_tray_settings'), []);
  });
});

test("a stored margin off the slider saves as the slider's nearest value", async () => {
  const nearest = (v) => Math.min(180, Math.max(60, 60 + Math.round((v - 60) / 4) * 4));
  for (const stored of [200, 30, 113]) {
    const replies = {
      get_tray_ui_state: { value: { ...DEFAULT_STATE, bottom_center_margin: stored } },
    };
    await withPage({ storage: LATER, replies }, async (p) => {
      await openSettings(p);
      await p.page.click('#segCollapse [data-v="10"]');
      const [sent] = await p.calls('update_tray_settings');
      assert.equal(sent.bottomCenterMargin, nearest(stored));
    });
  }
});

test('a refused save is reported and the chosen look stays', async () => {
  const replies = { update_tray_settings: { error: '지원하지 않는 표시 설정입니다.' } };
  await withPage({ storage: LATER, replies }, async (p) => {
    await openSettings(p);
    await p.page.click('#segHud [data-v=solid]');
    await p.settle();
    assert.equal(await p.text('reconnectMsg'), '설정을 저장하지 못했어요.');
    assert.ok((await p.classes('shell')).includes('hud-solid'));
  });
});

test('without the native side a change alters only the look', async () => {
  for (const options of [{ query: 'demo=1' }, { bridge: false }]) {
    await withPage({ storage: LATER, ...options }, async (p) => {
      await openSettings(p);
      await p.page.click('#segHud [data-v=solid]');
      assert.ok((await p.classes('shell')).includes('hud-solid'));
      if (options.bridge !== false) assert.deepEqual(await p.calls('update_tray_settings'), []);
    });
  }
});

test("a settings change carries the bar's text, figures and dot into the preview", async () => {
  await withPage({ storage: LATER }, async (p) => {
    await p.page.evaluate(() => {
      document.getElementById('hudText').textContent = '작업 1개 진행 중';
      document.getElementById('hudMetric').textContent = '₩1,234';
      const dot = document.getElementById('hudDot');
      dot.className = 'dot online';
      dot.style.background = 'rgb(45, 212, 160)';
    });
    await openSettings(p);
    await p.page.click('#segHud [data-v=solid]');
    const preview = await p.page.evaluate(() => {
      const dot = document.querySelector('#hudPreview .dot');
      return {
        text: document.getElementById('hudPreviewText').textContent,
        metric: document.getElementById('hudPreviewMetric').textContent,
        dot: dot.className,
        colour: dot.style.background,
      };
    });
    assert.deepEqual(preview, {
      text: '작업 1개 진행 중',
      metric: '₩1,234',
      dot: 'dot online',
      colour: 'rgb(45, 212, 160)',
    });
  });
});
