// The document under the application's policy: frame, product texts, nothing global.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser, openPage, startServer, suite } from './harness.mjs';

const LATER_RUN = { storage: { zok_onboarded_v1: '1' } };
const withPage = suite();

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser?.close());

for (const policyIn of ['header', 'meta']) {
  test(`the page works with the policy as a ${policyIn}`, async () => {
    const server = await startServer({ policyIn });
    try {
      const p = await openPage(browser, server, LATER_RUN);
      await p.page.click('#btnMode');
      assert.ok(await p.isMini());
      assert.deepEqual(await p.calls('set_window_mode'), [{ mini: true }]);
      const { errors, violations } = await p.close();
      assert.deepEqual([errors, violations], [[], []]);
    } finally {
      await server.close();
    }
  });

  test(`an inline style or script is refused with the policy as a ${policyIn}`, async () => {
    const edit = (html) =>
      html
        .replace('<div id="shell"', '<div style="color: red" id="shell"')
        .replace('</body>', '<script>document.title = "inline";</script></body>');
    const server = await startServer({ policyIn, edit });
    try {
      const p = await openPage(browser, server, LATER_RUN);
      const title = await p.page.title();
      const { violations } = await p.close();
      assert.equal(title, 'VARNO');
      assert.ok(
        violations.some((v) => v.startsWith('style-src')),
        violations.join(),
      );
      assert.ok(
        violations.some((v) => v.startsWith('script-src')),
        violations.join(),
      );
    } finally {
      await server.close();
    }
  });
}

test('the document frame: language, one style sheet, the script last, no inline look', async () => {
  await withPage(LATER_RUN, async (p) => {
    const frame = await p.page.evaluate(async () => ({
      lang: document.documentElement.lang,
      sheets: Array.from(document.querySelectorAll('link[rel=stylesheet]')).map((l) =>
        l.getAttribute('href'),
      ),
      last: document.body.lastElementChild.outerHTML,
      // The document as served: the script may set single style properties at run time.
      styled: new DOMParser()
        .parseFromString(await (await fetch('./index.html')).text(), 'text/html')
        .querySelectorAll('[style]').length,
      inline: Array.from(document.scripts).filter((s) => !s.src).length,
      symbols: Array.from(document.querySelectorAll('.sprite symbol')).map((s) => s.id),
      bodyOrder: Array.from(document.body.children).map((c) => c.id || c.getAttribute('class')),
    }));
    assert.deepEqual(frame, {
      lang: 'ko',
      sheets: ['./style.css'],
      last: '<script src="./app.js"></script>',
      styled: 0,
      inline: 0,
      symbols: ['i-varn', 'i-expand', 'i-hide', 'i-ribbon'],
      bodyOrder: ['sprite', 'shell', null],
    });
  });
});

test('the script writes the product texts at start', async () => {
  await withPage(LATER_RUN, async (p) => {
    const texts = await p.page.evaluate(() => ({
      title: document.title,
      brand: document.querySelector('.brand-name').textContent,
      version: document.querySelector('.version').textContent,
      hud: document.getElementById('hud').getAttribute('aria-label'),
      dash: document.getElementById('dash').getAttribute('aria-label'),
      banner: document.getElementById('connBanner').textContent,
      sub: document.querySelector('.ob-sub').textContent,
    }));
    assert.deepEqual(texts, {
      title: 'VARNO',
      brand: 'VARNO',
      version: 'VARNO v2.0.0',
      hud: 'VARNO 작게 보기',
      dash: 'VARNO 크게 보기',
      banner: 'VARNO 연결이 끊겼어요. 다시 연결 중이에요.',
      sub: 'VARNO 실행에 필요한 것을 확인해요.',
    });
  });
});

test('the script defines nothing global', async () => {
  await withPage(LATER_RUN, async (p) => {
    const names = [
      'applyMode',
      'bootstrap',
      'settings',
      'render',
      'invoke',
      'isApp',
      'native',
      'isDemo',
      'put',
      'all',
      'opacity',
      'lastFullHeight',
      'NUDGE_KEYS',
      'connect',
    ];
    const defined = await p.page.evaluate(`[${names.map((n) => `typeof ${n}`).join(', ')}]`);
    assert.deepEqual(
      names.filter((_, i) => defined[i] !== 'undefined'),
      [],
    );
  });
});

test('the script leaves the global scope as it found it', async () => {
  const SCRIPT = '<script src="./app.js"></script>';
  const globals = async (edit) => {
    const server = await startServer({ edit });
    try {
      const p = await openPage(browser, server, LATER_RUN);
      // Clicks that work without the script too.
      for (const selector of ['.tab[data-tab=settings]', '#segHud [data-v=solid]', '#btnMode']) {
        await p.page.$eval(selector, (b) => b.click());
      }
      const names = await p.page.evaluate(() => Object.getOwnPropertyNames(window).sort());
      const { errors, violations } = await p.close();
      assert.deepEqual([errors, violations], [[], []]);
      return names;
    } finally {
      await server.close();
    }
  };
  const without = await globals((html) => {
    assert.ok(html.includes(SCRIPT));
    return html.replace(SCRIPT, '');
  });
  const withScript = await globals((html) => html);
  assert.ok(without.includes('appBridge') && without.length > 100, 'the names were read');
  assert.deepEqual(withScript, without);
});
