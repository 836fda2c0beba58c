// The figure pass: savings in won, dollars, tokens and as a share of the plan, the number texts,
// the plan picker, the HUD's figures, the day base, the dots and the pause buttons, demo mode.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { EMPTY_SNAPSHOT } from '../fixtures/stand_in_daemon.mjs';
import { suite } from './harness.mjs';

const withPage = suite();
const LATER = { zok_onboarded_v1: '1' };
// The fake clock starts on Monday 3 March 2025 at 09:00, local time.
const TODAY = 'Mon Mar 03 2025';
const NOW = new Date('2025-03-03T09:00:01').getTime();
const HOUR = 3600 * 1000;

function snap(savings, extra = {}) {
  return { ...EMPTY_SNAPSHOT, ...extra, savings };
}

const observed = (savedCostKrw, more = {}) => ({ tier1Observed: { savedCostKrw, ...more } });
// Neither text nor a number: String() and Number() both throw on it.
const ODD = { toString: 1 };

async function home(p) {
  return p.page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    return {
      sentence: text('homeSentence'),
      amount: text('homeAmount'),
      sub: text('homeSub'),
      bar: document.getElementById('homeBar').classList.contains('hidden')
        ? 'hidden'
        : document.getElementById('homeBarFill').style.width,
      metric: text('hudMetric'),
      totals: [text('uUsed'), text('uSaved'), text('uCost')],
    };
  });
}

// Sends a snapshot on the stream and waits until the page has drawn it: its used-token figure
// (a marker the case does not set otherwise) shows.
async function show(p, savings, marker, extra = {}) {
  const usage = { effectiveTokens: marker, estimatedCostKrw: 0, ...savings.totalUsage };
  withPage.daemon().pushSnapshot(snap({ ...savings, totalUsage: usage }, extra));
  await p.waitFor(
    async () => (await p.text('uUsed')) === String(marker),
    `snapshot ${marker} drawn`,
  );
}

const plansOf = (claude, gpt = 0, gemini = 0) => JSON.stringify({ claude, gpt, gemini });

test('the figure pass: the record that gives the money, the plan share and its bar', async () => {
  const cases = [
    {
      name: 'observed only, no plan',
      savings: { tier1Observed: { savedCostKrw: 12345.5, savedTokens: 61200 } },
      want: {
        sentence: '지금까지 ₩12,346을 아꼈어요',
        amount: '₩12,346',
        sub: '61.2k 토큰 절약',
        bar: 'hidden',
        metric: '₩12,346',
      },
    },
    {
      name: 'a valid baseline gives the money, the tokens stay observed',
      savings: {
        tier1Observed: { savedCostKrw: 266, savedTokens: 900 },
        tier2Baseline: { hasBaseline: true, savedCostKrw: 30200, savedTokens: 5 },
      },
      want: {
        sentence: '지금까지 ₩30,200을 아꼈어요',
        amount: '₩30,200',
        sub: '900 토큰 절약',
        bar: 'hidden',
        metric: '₩30,200',
      },
    },
    {
      name: 'a baseline without its amount',
      savings: { ...observed(266), tier2Baseline: { hasBaseline: true, savedCostKrw: null } },
      want: { amount: '₩266' },
    },
    {
      name: 'a baseline not yet there',
      savings: { ...observed(266), tier2Baseline: { hasBaseline: false, savedCostKrw: 30200 } },
      want: { amount: '₩266' },
    },
    {
      name: 'a plan of $20: the share, the plan in won, the bar',
      plans: plansOf(20),
      savings: observed(3625),
      want: {
        sentence: '이번 달 요금제의 12.5%를 아꼈어요',
        amount: '₩3,625',
        sub: '0 토큰 절약 · 월 요금제 ₩29,000 기준',
        bar: '12.5%',
        metric: '12.5%',
      },
    },
    {
      name: 'three plans add up; the dollar figure of the record counts',
      plans: plansOf(100, 200, 250),
      savings: { tier1Observed: { savedCostKrw: 1, savedCostUsd: 55 } },
      want: {
        sentence: '이번 달 요금제의 10.0%를 아꼈어요',
        sub: '0 토큰 절약 · 월 요금제 ₩797,500 기준',
        bar: '10%',
      },
    },
    {
      name: '150 % shows whole, the bar full',
      plans: plansOf(20),
      savings: {
        tier1Observed: { savedCostKrw: 1 },
        tier2Baseline: { hasBaseline: true, savedCostKrw: 43500, savedCostUsd: 30 },
      },
      want: { sentence: '이번 달 요금제의 150%를 아꼈어요', bar: '100%', metric: '150%' },
    },
    {
      name: '100 % exactly shows whole',
      plans: plansOf(20),
      savings: { tier1Observed: { savedCostKrw: 29000 } },
      want: { sentence: '이번 달 요금제의 100%를 아꼈어요', bar: '100%', metric: '100%' },
    },
    {
      name: '99.96 % keeps one decimal',
      plans: plansOf(20),
      savings: { tier1Observed: { savedCostKrw: 1, savedCostUsd: 19.992 } },
      want: { sentence: '이번 달 요금제의 100.0%를 아꼈어요', bar: '100%' },
    },
    {
      name: 'a negative saving',
      plans: plansOf(20),
      savings: observed(-1234.4),
      want: { sentence: '추가 비용이 발생했어요', amount: '₩-1,234', bar: '0%', metric: '0.0%' },
    },
    {
      name: 'a negative saving without a plan',
      savings: observed(-2.5),
      want: { sentence: '추가 비용이 발생했어요', amount: '₩-2', bar: 'hidden' },
    },
    {
      name: 'empty savings',
      savings: {},
      want: {
        sentence: '지금까지 ₩0을 아꼈어요',
        amount: '₩0',
        sub: '0 토큰 절약',
        bar: 'hidden',
        metric: '₩0',
        totals: ['0', '0', '₩0'],
      },
    },
    {
      name: 'the history totals',
      savings: {
        tier1Observed: { savedTokens: 1005000 },
        totalUsage: { effectiveTokens: 1234567, estimatedCostKrw: 9800.5 },
      },
      want: { totals: ['1.23M', '1.01M', '₩9,801'] },
    },
  ];
  for (const c of cases) {
    const storage = c.plans ? { ...LATER, zok_plans_v1: c.plans } : LATER;
    await withPage({ storage, online: true, snapshot: snap(c.savings) }, async (p) => {
      const got = await home(p);
      const picked = Object.fromEntries(Object.keys(c.want).map((k) => [k, got[k]]));
      assert.deepEqual(picked, c.want, c.name);
    });
  }
});

test('number texts: tokens in k, M and B with fixed decimals rounded half away from zero', async () => {
  const cases = [
    [0, '0'],
    [999, '999'],
    [1150, '1.2k'],
    [61200, '61.2k'],
    [999999, '1000.0k'],
    [1005000, '1.01M'],
    [1234567, '1.23M'],
    [999999999, '1000.00M'],
    [1234567890, '1.23B'],
    [-1500, '-1.5k'],
    [-999, '-999'],
    [1000, '1.0k'],
    [1000000, '1.00M'],
    [1000000000, '1.00B'],
    [-1005000, '-1.01M'],
    [12.3456, '12.346'],
    [0.0005, '0.001'],
    [-0.0004, '0'],
    [null, '0'],
    ['', '0'],
    ['61200', '61.2k'],
    ['many', '0'],
  ];
  await withPage({ storage: LATER, online: true }, async (p) => {
    for (const [i, [tokens, text]] of cases.entries()) {
      await show(p, { tier1Observed: { savedTokens: tokens } }, 10 + i);
      assert.equal(await p.text('uSaved'), text, `savedTokens ${JSON.stringify(tokens)}`);
    }
  });
});

test('number texts: won in whole won, halves toward positive infinity, never "₩-0"', async () => {
  const cases = [
    [0, '₩0'],
    [999, '₩999'],
    [61200, '₩61,200'],
    [1234567, '₩1,234,567'],
    [999999999, '₩999,999,999'],
    [-1500, '₩-1,500'],
    [-1234.4, '₩-1,234'],
    [-0.4, '₩0'],
    [2.5, '₩3'],
    [-2.5, '₩-2'],
    [0.5, '₩1'],
    ['not a number', '₩0'],
    [null, '₩0'],
  ];
  await withPage({ storage: LATER, online: true }, async (p) => {
    for (const [i, [krw, text]] of cases.entries()) {
      await show(p, { totalUsage: { estimatedCostKrw: krw } }, 10 + i);
      assert.equal(await p.text('uCost'), text, `estimatedCostKrw ${JSON.stringify(krw)}`);
    }
    // The home amount too: a saving of -0.4 is no extra cost.
    await show(p, observed(-0.4), 99);
    assert.deepEqual(
      [await p.text('homeSentence'), await p.text('homeAmount')],
      ['지금까지 ₩0을 아꼈어요', '₩0'],
    );
  });
});

test('the dollar figure: two fixed decimals, from the record or at 1450 won to the dollar', async () => {
  const cases = [
    [observed(1450), '$1.00'],
    [observed(3625), '$2.50'],
    [{ tier1Observed: { savedCostKrw: 1, savedCostUsd: 1.005 } }, '$1.01'],
    [{ tier1Observed: { savedCostKrw: 1, savedCostUsd: 12.3456 } }, '$12.35'],
    [observed(-1450), '$-1.00'],
    [{ tier1Observed: { savedCostKrw: 5, savedCostUsd: null } }, '$0.00'],
  ];
  const usdOnly = {
    ...LATER,
    zok_hud_fields: '{"plan":false,"krw":false,"usd":true,"tokens":false}',
  };
  await withPage({ storage: usdOnly, online: true }, async (p) => {
    for (const [i, [savings, text]] of cases.entries()) {
      await show(p, savings, 10 + i);
      assert.equal(await p.text('hudMetric'), text, JSON.stringify(savings));
    }
  });
});

test('a value that is neither text nor a number, or too large to write, shows as an absent one', async () => {
  const huge = 1e308;
  const cases = [
    {
      name: 'neither text nor number',
      savings: { tier1Observed: { savedCostKrw: ODD, savedCostUsd: ODD, savedTokens: ODD } },
    },
    {
      name: 'a baseline amount neither text nor number',
      savings: { ...observed(2900), tier2Baseline: { hasBaseline: true, savedCostKrw: ODD } },
    },
    {
      name: 'totals neither text nor number',
      savings: { totalUsage: { estimatedCostKrw: ODD }, totalRuns: ODD, todaySavedCostKrw: ODD },
    },
    {
      name: "today's figure neither text nor number, at the top",
      savings: {},
      top: { todaySavedCostKrw: ODD },
    },
    { name: 'huge amounts', savings: { tier1Observed: { savedCostKrw: huge, savedTokens: huge } } },
    // The first number that JavaScript writes with an exponent.
    {
      name: 'a dollar figure of 1e21',
      savings: { tier1Observed: { savedCostKrw: 0, savedCostUsd: 1e21 } },
    },
    {
      name: 'a huge cost and a huge day',
      savings: { totalUsage: { estimatedCostKrw: huge }, todaySavedCostKrw: huge / 100 },
    },
    // Each figure can be written; the share of the plan cannot.
    {
      name: 'a share too large to write',
      savings: { tier1Observed: { savedCostKrw: 0, savedCostUsd: 9e20 } },
      want: { metric: '0.0% · ₩0 · $900000000000000000000.00 · 0 토큰' },
    },
  ];
  const absent = {
    sentence: '이번 달 요금제의 0.0%를 아꼈어요',
    amount: '₩0',
    sub: '0 토큰 절약 · 월 요금제 ₩29,000 기준',
    bar: '0%',
    metric: '0.0% · ₩0 · $0.00 · 0 토큰',
    saved: '0',
    cost: '₩0',
    hud: '대기 중',
  };
  const every = JSON.stringify({ plan: true, krw: true, usd: true, tokens: true });
  const storage = { ...LATER, zok_plans_v1: plansOf(20), zok_hud_fields: every };
  await withPage({ storage, online: true }, async (p) => {
    for (const [i, c] of cases.entries()) {
      await show(p, c.savings, 10 + i, c.top);
      const { totals, ...got } = await home(p);
      const shown = { ...got, saved: totals[1], cost: totals[2], hud: await p.text('hudText') };
      assert.deepEqual(shown, { ...absent, ...c.want }, c.name);
      const page = await p.page.evaluate(() => document.body.textContent);
      assert.doesNotMatch(page, /Infinity|NaN|∞|\de[+-]?\d/, `${c.name}: the page's text`);
    }
    assert.equal(
      await p.page.evaluate(() =>
        document.getElementById('connBanner').classList.contains('hidden'),
      ),
      true,
      'still online',
    );
  });
});

test('the plan choice at start: stored, legacy, unusable and out-of-range values', async () => {
  const cases = [
    { storage: {}, values: ['auto', '0', '0'], total: '월 합계 $0 · ₩0' },
    {
      storage: { zok_plan_usd: '100' },
      values: ['100', '0', '0'],
      total: '월 합계 $100 · ₩145,000',
    },
    { storage: { zok_plan_usd: '50' }, values: ['auto', '0', '0'], total: '월 합계 $0 · ₩0' },
    {
      storage: { zok_plans_v1: '{"claude":', zok_plan_usd: '100' },
      values: ['auto', '0', '0'],
      total: '월 합계 $0 · ₩0',
    },
    {
      storage: { zok_plans_v1: '{"claude":"20","gpt":250}' },
      values: ['20', '0', '0'],
      total: '월 합계 $20 · ₩29,000',
    },
    {
      storage: { zok_plans_v1: '{"claude":"20.0","gpt":"200","gemini":250}' },
      values: ['auto', '200', '250'],
      total: '월 합계 $450 · ₩652,500',
    },
    {
      storage: { zok_plans_v1: '{"claude":null,"gpt":" 20"}', zok_plan_usd: '20' },
      values: ['auto', '0', '0'],
      total: '월 합계 $0 · ₩0',
    },
    { storage: { zok_plans_v1: '[20]' }, values: ['auto', '0', '0'], total: '월 합계 $0 · ₩0' },
    {
      storage: { zok_plans_v1: JSON.stringify({ claude: ODD, gpt: 20 }) },
      values: ['auto', '20', '0'],
      total: '월 합계 $20 · ₩29,000',
    },
    {
      storage: {
        zok_plans_v1: JSON.stringify({ claude: '100', gpt: { toString: 1, valueOf: 1 } }),
      },
      values: ['100', '0', '0'],
      total: '월 합계 $100 · ₩145,000',
    },
  ];
  for (const c of cases) {
    await withPage({ storage: { ...LATER, ...c.storage } }, async (p) => {
      for (const mount of ['setPlanMount', 'obPlanMount']) {
        const picker = await p.page.$eval(`#${mount}`, (m) => ({
          values: Array.from(m.querySelectorAll('select'), (s) => s.value),
          total: m.querySelector('.plan-total').textContent,
        }));
        assert.deepEqual(
          picker,
          { values: c.values, total: c.total },
          `${mount} ${JSON.stringify(c.storage)}`,
        );
      }
      assert.equal(
        await p.page.evaluate(() => localStorage.getItem('zok_plans_v1')),
        c.storage.zok_plans_v1 ?? null,
        'loading wrote the choice',
      );
    });
  }
});

test('the plan picker: three rows with their options, the detection tag and the total', async () => {
  await withPage({ storage: LATER }, async (p) => {
    for (const mount of ['setPlanMount', 'obPlanMount']) {
      const built = await p.page.$eval(`#${mount}`, (m) =>
        Array.from(m.children, (row) => ({
          tag: row.tagName.toLowerCase(),
          cls: row.className,
          parts: Array.from(row.children, (e) => `${e.tagName.toLowerCase()}.${e.className}`),
          name: row.querySelector('.plan-name')?.textContent,
          options: Array.from(row.querySelectorAll('option'), (o) => `${o.value}=${o.textContent}`),
        })),
      );
      assert.deepEqual(
        built,
        [
          {
            tag: 'label',
            cls: 'plan-row',
            parts: ['span.plan-name', 'select.', 'span.plan-tag'],
            name: 'Claude',
            options: [
              'auto=자동 감지',
              '0=안 씀',
              '20=Pro ($20)',
              '100=Max 5× ($100)',
              '200=Max 20× ($200)',
            ],
          },
          {
            tag: 'label',
            cls: 'plan-row',
            parts: ['span.plan-name', 'select.'],
            name: 'GPT',
            options: ['0=안 씀', '20=Plus ($20)', '200=Pro ($200)'],
          },
          {
            tag: 'label',
            cls: 'plan-row',
            parts: ['span.plan-name', 'select.'],
            name: 'Gemini',
            options: ['0=안 씀', '20=AI Pro ($20)', '250=AI Ultra ($250)'],
          },
          { tag: 'div', cls: 'plan-total', parts: [], name: undefined, options: [] },
        ],
        mount,
      );
    }
    assert.equal(
      await p.page.$eval('#setPlanMount .plan-tag', (t) => t.textContent),
      '자동 감지된 요금제가 없어요',
    );
  });
});

test('a choice in one picker is stored whole, shows in both, and the tag only with "auto"', async () => {
  await withPage(
    { storage: { ...LATER, zok_plans_v1: '{"claude":"20","gpt":250}' } },
    async (p) => {
      // The setup's picker is not on screen here: its select changes as a choice would change it.
      await p.page.$eval('#obPlanMount .plan-row:nth-child(3) select', (select) => {
        select.value = '20';
        select.dispatchEvent(new Event('change', { bubbles: true }));
      });
      const stored = () => p.page.evaluate(() => localStorage.getItem('zok_plans_v1'));
      assert.equal(await stored(), '{"claude":20,"gpt":0,"gemini":20}');
      const state = () =>
        p.page.$$eval('#setPlanMount, #obPlanMount', (mounts) =>
          mounts.map((m) => ({
            values: Array.from(m.querySelectorAll('select'), (s) => s.value).join(),
            tag: m.querySelector('.plan-tag').classList.contains('hidden') ? 'hidden' : 'shown',
            total: m.querySelector('.plan-total').textContent,
          })),
        );
      const both = (v) => [v, v];
      assert.deepEqual(
        await state(),
        both({ values: '20,0,20', tag: 'hidden', total: '월 합계 $40 · ₩58,000' }),
      );
      await p.page.click('.tab[data-tab=settings]');
      await p.page.selectOption('#setPlanMount .plan-row:nth-child(1) select', 'auto');
      assert.equal(await stored(), '{"claude":"auto","gpt":0,"gemini":20}');
      assert.deepEqual(
        await state(),
        both({ values: 'auto,0,20', tag: 'shown', total: '월 합계 $20 · ₩29,000' }),
      );
      assert.equal(
        await p.text('homeSentence'),
        '이번 달 요금제의 0.0%를 아꼈어요',
        'the figures follow the choice',
      );
    },
  );
});

// The chips pressed, in chip order.
async function chipsOn(p) {
  return p.page.$$eval('#hudFields button', (bs) =>
    bs
      .filter((b) => b.classList.contains('on') && b.getAttribute('aria-pressed') === 'true')
      .map((b) => b.dataset.f),
  );
}

const storedFields = (p) => p.page.evaluate(() => localStorage.getItem('zok_hud_fields'));

test('the HUD figures: the default follows the plan total and is never stored', async () => {
  const snapshot = snap({ tier1Observed: { savedCostKrw: 3625, savedTokens: 61200 } });
  await withPage({ storage: LATER, online: true, snapshot }, async (p) => {
    assert.equal(await p.text('hudMetric'), '₩3,625');
    assert.deepEqual(await chipsOn(p), ['krw']);
    await p.page.click('.tab[data-tab=settings]');
    await p.page.selectOption('#setPlanMount .plan-row:nth-child(1) select', '20');
    assert.equal(await p.text('hudMetric'), '12.5%');
    assert.deepEqual(await chipsOn(p), ['plan']);
    assert.equal(await storedFields(p), null);
  });
});

test('chip clicks: the figures in force flipped, stored as four booleans; none left means the default', async () => {
  const savings = { tier1Observed: { savedCostKrw: 3625, savedTokens: 61200 } };
  const storage = { ...LATER, zok_plans_v1: plansOf(20) };
  await withPage({ storage, online: true, snapshot: snap(savings) }, async (p) => {
    await p.page.click('.tab[data-tab=settings]');
    // chip clicked, the four stored flags (plan, krw, usd, tokens), the figures shown
    const steps = [
      ['krw', [1, 1, 0, 0], '12.5% · ₩3,625'],
      ['tokens', [1, 1, 0, 1], '12.5% · ₩3,625 · 61.2k 토큰'],
      ['plan', [0, 1, 0, 1], '₩3,625 · 61.2k 토큰'],
      ['usd', [0, 1, 1, 1], '₩3,625 · $2.50 · 61.2k 토큰'],
      ['krw', [0, 0, 1, 1], '$2.50 · 61.2k 토큰'],
      ['usd', [0, 0, 0, 1], '61.2k 토큰'],
      // None left: the default, the plan share, shows again.
      ['tokens', [0, 0, 0, 0], '12.5%', ['plan']],
    ].map(([chip, flags, metric, on]) => {
      const keys = ['plan', 'krw', 'usd', 'tokens'];
      const stored = JSON.stringify(Object.fromEntries(keys.map((k, i) => [k, flags[i] === 1])));
      return { chip, stored, metric, on: on ?? keys.filter((k, i) => flags[i] === 1) };
    });
    for (const s of steps) {
      await p.page.click(`#hudFields [data-f=${s.chip}]`);
      assert.equal(await storedFields(p), s.stored, `after ${s.chip}`);
      assert.equal(await p.text('hudMetric'), s.metric, `after ${s.chip}`);
      assert.deepEqual(await chipsOn(p), s.on, `after ${s.chip}`);
      assert.equal(await p.text('hudPreviewMetric'), s.metric, `the preview after ${s.chip}`);
    }
  });
});

test('a stored figure choice is read at start; an unusable one means the default', async () => {
  const savings = { tier1Observed: { savedCostKrw: 3625, savedTokens: 61200 } };
  const cases = [
    { stored: '{"plan":true,"krw":false,"usd":true,"tokens":false}', metric: '0.0% · $2.50' },
    { stored: '{"tokens":true}', metric: '61.2k 토큰' },
    { stored: '{"plan":"yes","krw":1}', metric: '₩3,625' },
    { stored: 'plan', metric: '₩3,625' },
    { stored: JSON.stringify({ plan: ODD, usd: true }), metric: '$2.50' },
    { stored: JSON.stringify(ODD), metric: '₩3,625' },
  ];
  for (const c of cases) {
    const storage = { ...LATER, zok_hud_fields: c.stored };
    await withPage({ storage, online: true, snapshot: snap(savings) }, async (p) => {
      assert.equal(await p.text('hudMetric'), c.metric, c.stored);
    });
  }
});

test("the day base: set at the day's first pass, kept while the total grows, new when it falls", async () => {
  const runs = (n, startedAt) =>
    Array.from({ length: n }, (_, i) => ({ runId: `r${i}`, status: 'ok', startedAt }));
  const base = (value, day = TODAY) => JSON.stringify({ day, value });
  const total = (n) => ({ ...observed(5000), totalRuns: n });
  const cases = [
    {
      name: "the daemon's own figure",
      savings: { ...observed(5000), todaySavedCostKrw: 0 },
      bases: [null, null],
    },
    {
      name: "the daemon's own figure, at the top",
      savings: observed(5000),
      top: { todaySavedCostKrw: 0 },
      bases: [null, null],
    },
    {
      name: 'all runs from today',
      savings: total(5),
      recent: runs(5, NOW - HOUR),
      bases: [base(0), null],
    },
    {
      name: 'all runs from today, as date texts',
      savings: total(2),
      recent: runs(2, new Date(NOW - HOUR).toISOString()),
      bases: [base(0), null],
    },
    {
      name: 'more runs than reported',
      savings: total(6),
      recent: runs(5, NOW - HOUR),
      bases: [base(5000), null],
    },
    {
      name: 'a run from yesterday',
      savings: total(1),
      recent: runs(1, NOW - 10 * HOUR),
      bases: [base(5000), null],
    },
    {
      name: 'a run without a readable start',
      savings: total(1),
      recent: runs(1, 'soon'),
      bases: [base(5000), null],
    },
    { name: 'no runs', savings: total(0), recent: [], bases: [base(5000), null] },
    {
      name: "yesterday's base",
      stored: base(100, 'Sun Mar 02 2025'),
      savings: observed(5000),
      bases: [base(5000), null],
    },
    {
      name: "today's base, the total grown",
      stored: base(1000),
      savings: observed(5000),
      bases: [base(1000), null],
    },
    {
      name: 'the total fell below the base',
      stored: base(5000),
      savings: observed(3000),
      bases: [base(3000), null],
    },
    {
      name: 'an unreadable base',
      stored: '{"day":',
      savings: observed(5000),
      bases: [base(5000), null],
    },
    {
      name: 'a base without a number',
      stored: JSON.stringify({ day: TODAY, value: '1' }),
      savings: observed(5000),
      bases: [base(5000), null],
    },
    {
      name: 'a base of values neither text nor number',
      stored: JSON.stringify({ day: ODD, value: ODD }),
      savings: observed(5000),
      bases: [base(5000), null],
    },
    {
      name: 'a base too large to write',
      stored: JSON.stringify({ day: TODAY, value: -1e300 }),
      savings: observed(5000),
      bases: [base(5000), null],
      hud: '대기 중',
    },
    {
      name: "a day's growth too large to write",
      stored: base(-9e20),
      savings: observed(9e20),
      bases: [base(-9e20), null],
      hud: '대기 중',
    },
    {
      name: 'the baseline has its own base',
      stored: base(1000),
      savings: { ...observed(5000), tier2Baseline: { hasBaseline: true, savedCostKrw: 9000 } },
      bases: [base(1000), base(9000)],
    },
  ];
  for (const c of cases) {
    const storage = { ...LATER };
    if (c.stored) storage.varno_daily_observed = c.stored;
    const snapshot = snap(c.savings, { ...c.top, recentRuns: c.recent ?? [] });
    await withPage({ storage, online: true, snapshot }, async (p) => {
      const bases = await p.page.evaluate(() =>
        ['observed', 'baseline'].map((b) => localStorage.getItem(`varno_daily_${b}`)),
      );
      assert.deepEqual(bases, c.bases, c.name);
      if (c.hud) assert.equal(await p.text('hudText'), c.hud, `${c.name}: the status line`);
    });
  }
});

test('a new local day sets a new base at the next figure pass', async () => {
  await withPage({ storage: LATER, online: true, snapshot: snap(observed(5000)) }, async (p) => {
    const stored = () => p.page.evaluate(() => localStorage.getItem('varno_daily_observed'));
    assert.equal(await stored(), JSON.stringify({ day: TODAY, value: 5000 }));
    await p.runFor(16 * HOUR);
    await show(p, observed(7000), 1);
    assert.equal(await stored(), JSON.stringify({ day: 'Tue Mar 04 2025', value: 7000 }));
  });
});

test('dots, pause buttons and the notice follow the connection and the snapshot', async () => {
  await withPage({ storage: LATER, online: true, snapshot: snap(observed(2000)) }, async (p) => {
    const look = () =>
      p.page.evaluate(() => {
        const dot = (e) => `${e.className} ${e.style.background}`.trim();
        const button = (b) => b.textContent + (b.disabled ? ' disabled' : '');
        return {
          dots: ['#hudDot', '#connDot', '#hudPreview .dot'].map((s) =>
            dot(document.querySelector(s)),
          ),
          pause: ['hPause', 'btnPause'].map((id) => button(document.getElementById(id))),
          banner: !document.getElementById('connBanner').classList.contains('hidden'),
          amount: document.getElementById('homeAmount').textContent,
        };
      });
    const same = (v) => [v, v, v];
    assert.deepEqual(await look(), {
      dots: same('dot online rgb(45, 212, 160)'),
      pause: ['잠시 끄기', '잠시 끄기'],
      banner: false,
      amount: '₩2,000',
    });
    const daemon = withPage.daemon();
    daemon.pushSnapshot(snap(observed(2000), { activeRuns: [{ runId: 'a', status: 'active' }] }));
    await p.waitFor(async () => (await p.classes('hudDot')).includes('busy'), 'busy');
    assert.deepEqual((await look()).dots, same('dot busy active'));
    daemon.pushSnapshot(
      snap(observed(2000), { paused: true, activeRuns: [{ runId: 'a', status: 'active' }] }),
    );
    await p.waitFor(async () => (await p.classes('hudDot')).includes('paused'), 'paused');
    assert.deepEqual(await look(), {
      dots: same('dot paused'),
      pause: ['다시 켜기', '다시 켜기'],
      banner: false,
      amount: '₩2,000',
    });
    // Offline: the figures of the last snapshot stay.
    daemon.endStreams();
    await p.waitFor(async () => (await p.classes('hudDot')).includes('offline'), 'offline');
    assert.deepEqual(await look(), {
      dots: same('dot offline'),
      pause: ['다시 켜기 disabled', '다시 켜기 disabled'],
      banner: true,
      amount: '₩2,000',
    });
  });
});

test('before the first snapshot: offline, every figure 0, both pause buttons disabled', async () => {
  await withPage(
    { storage: LATER, replies: { get_daemon_info: { error: 'no daemon' } } },
    async (p) => {
      assert.deepEqual(await home(p), {
        sentence: '지금까지 ₩0을 아꼈어요',
        amount: '₩0',
        sub: '0 토큰 절약',
        bar: 'hidden',
        metric: '₩0',
        totals: ['0', '0', '₩0'],
      });
      assert.deepEqual(await p.classes('connDot'), ['dot', 'offline']);
      assert.equal(await p.page.$eval('#btnPause', (b) => b.disabled), true);
      assert.equal((await p.classes('connBanner')).includes('hidden'), false);
    },
  );
});

test('demo mode: the canned figures at once, and a pause switch that sends nothing', async () => {
  await withPage({ storage: LATER, query: 'demo=1' }, async (p) => {
    assert.deepEqual(await home(p), {
      sentence: '지금까지 ₩30,200을 아꼈어요',
      amount: '₩30,200',
      sub: '61.2k 토큰 절약',
      bar: 'hidden',
      metric: '₩30,200',
      totals: ['49.4k', '61.2k', '₩9,800'],
    });
    assert.deepEqual(await p.classes('hudDot'), ['dot', 'online']);
    const requests = [];
    p.page.on('request', (r) => requests.push(r.url()));
    await p.page.click('#btnPause');
    assert.deepEqual(
      [await p.text('btnPause'), await p.text('hPause')],
      ['다시 켜기', '다시 켜기'],
    );
    assert.deepEqual(await p.classes('connDot'), ['dot', 'paused']);
    await p.page.click('#btnPause');
    assert.equal(await p.text('btnPause'), '잠시 끄기');
    assert.deepEqual(requests, []);
    // The daemon's own figure for today: no day base.
    assert.equal(await p.page.evaluate(() => localStorage.getItem('varno_daily_baseline')), null);
  });
});
