// Page test harness: serves src/tray under the app's policy and drives it in headless Chromium.
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { EMPTY_SNAPSHOT, startDaemon } from '../fixtures/stand_in_daemon.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const TRAY_DIR = path.resolve(HERE, '../../src/tray');
const FILES = {
  '/index.html': 'text/html; charset=utf-8',
  '/app.js': 'text/javascript; charset=utf-8',
  '/style.css': 'text/css; charset=utf-8',
};

// The application's policy, used only while zok_context_dump is not built.
const FALLBACK_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; " +
  'connect-src zok://localhost http://127.0.0.1:*';

export const DEFAULT_STATE = Object.freeze({
  x: 0,
  y: 0,
  mini: false,
  snap_enabled: true,
  bottom_center_margin: 104,
  auto_collapse_sec: 4,
  hud_opacity: 'translucent',
});

// A machine with everything the page checks for.
export const READY_ENV = Object.freeze({
  node_ok: true,
  node_version: 'v22.1.0',
  winget_ok: true,
  daemon_ok: true,
  detected_plan_usd: 0,
  detected_plan_label: '',
});

export function pagePolicy() {
  const dump = process.env.ZOK_CONTEXT_DUMP;
  if (!dump) return FALLBACK_POLICY;
  return execFileSync(dump, { encoding: 'utf8' }).trim();
}

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {
      // next folder
    }
  }
  throw new Error(`${name} is not on PATH`);
}

export async function launchBrowser() {
  const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;
  return chromium.launch({
    executablePath: findOnPath('chromium'),
    headless: true,
    // Chromium only runs without its sandbox as root (CI).
    chromiumSandbox: !isRoot,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

// Serves the page files with the policy as a header, or as a <meta> first in <head> the way
// the Qt shell delivers it. `edit` may change the document's text before it is served.
export async function startServer({ policyIn = 'header', edit = (html) => html } = {}) {
  const policy = pagePolicy();
  const server = http.createServer((req, res) => {
    const file = new URL(req.url, 'http://127.0.0.1').pathname;
    const type = FILES[file];
    if (!type) {
      res.writeHead(404).end();
      return;
    }
    let body = fs.readFileSync(path.join(TRAY_DIR, file.slice(1)), 'utf8');
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    if (file === '/index.html') {
      body = edit(body);
      if (policyIn === 'meta') {
        const meta = `<meta http-equiv="Content-Security-Policy" content="${policy}">`;
        body = body.replace(/<head>/, `<head>${meta}`);
      } else {
        headers['Content-Security-Policy'] = policy;
      }
    }
    res.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/index.html`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

function isPageFile(server, url) {
  return (
    url.startsWith(new URL(server.url).origin + '/') && Object.hasOwn(FILES, new URL(url).pathname)
  );
}

// Runs in the page before its script: the stand-in bridge and the policy-violation log.
function standIn(config) {
  const test = { calls: [], held: [], handlers: {}, violations: [] };
  window.__pageTest = test;
  document.addEventListener('securitypolicyviolation', (e) => {
    test.violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  for (const [key, value] of Object.entries(config.storage || {})) localStorage.setItem(key, value);
  if (config.storageFails) {
    Storage.prototype.getItem = () => {
      throw new DOMException('storage is off', 'SecurityError');
    };
    Storage.prototype.setItem = () => {
      throw new DOMException('storage is off', 'QuotaExceededError');
    };
  }
  if (!config.bridge) return;
  const record = (name, args) =>
    test.calls.push({ kind: 'invoke', name, args: JSON.parse(JSON.stringify(args ?? null)) });
  if (config.bridge === 'late') {
    // No command facility when the script starts, so the page runs as in a browser; one that
    // records appears right after, so that a command the page should not send shows up.
    window.appBridge = { listen: (name) => test.calls.push({ kind: 'listen', name }) };
    document.addEventListener('DOMContentLoaded', () => {
      window.appBridge.invoke = (name, args) => {
        record(name, args);
        return Promise.resolve(null);
      };
    });
    return;
  }
  const queues = config.replies || {};
  const nextReply = (name) => {
    const queue = queues[name];
    if (!Array.isArray(queue)) return queue || { value: null };
    return queue.length > 1 ? queue.shift() : queue[0];
  };
  const bridge = {
    invoke(name, args) {
      record(name, args);
      const reply = nextReply(name);
      return new Promise((resolve, reject) => {
        if (reply.hold) test.held.push({ name, args, resolve, reject });
        else if ('error' in reply) reject(reply.error);
        else resolve(JSON.parse(JSON.stringify(reply.value)));
      });
    },
  };
  if (config.listen) {
    bridge.listen = (name, handler) => {
      test.calls.push({ kind: 'listen', name });
      if (config.listen === 'throws') throw new Error('no event facility');
      if (config.listen === 'rejects') return Promise.reject(new Error('subscription refused'));
      (test.handlers[name] ||= []).push(handler);
      return Promise.resolve(() => {});
    };
  }
  test.emit = (name, payload) => (test.handlers[name] || []).forEach((h) => h(payload));
  window.appBridge = bridge;
}

// Opens the page with a fake clock. Options: bridge (default true; 'late': a recording bridge
// that appears only after the script started), listen (default true; 'throws', 'rejects'),
// replies {command: reply or [replies]}, where a reply is {value}, {error} or {hold: true};
// storage {key: value}; storageFails; query (without "?"); viewport; server; beforeLoad (called
// with the Playwright page before the page loads, after the stand-in bridge is in place).
export async function openPage(browser, server, options = {}) {
  const config = {
    bridge: options.bridge ?? true,
    listen: options.listen ?? true,
    replies: {
      get_tray_ui_state: { value: DEFAULT_STATE },
      check_environment: { value: READY_ENV },
      ...(options.replies || {}),
    },
    storage: options.storage || {},
    storageFails: !!options.storageFails,
  };
  const context = await browser.newContext({
    viewport: options.viewport || { width: 420, height: 560 },
  });
  const page = await context.newPage();
  page.setDefaultTimeout(5000);
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const url = message.location().url;
    // The browser asks for an icon the page does not have; that is no fault of the page.
    if (url.endsWith('/favicon.ico')) return;
    // Nor are the failing daemon answers that a test scripts, which the browser logs.
    if (/^(Failed to load resource|EventSource)/.test(message.text()) && !isPageFile(server, url))
      return;
    errors.push(message.text());
  });
  await page.addInitScript(standIn, config);
  if (options.beforeLoad) await options.beforeLoad(page);
  // Time moves only when a test runs the clock.
  const start = new Date('2025-03-03T09:00:00').getTime();
  // Installed well before the pause: the installed clock runs in real time until paused, and a
  // busy machine can take seconds between the two calls.
  await page.clock.install({ time: start - 60000 });
  await page.clock.pauseAt(start + 1000);
  await page.goto(server.url + (options.query ? `?${options.query}` : ''));
  await settle(page);
  return new PageUnderTest(context, page, errors, start + 1000);
}

async function settle(page) {
  // Replies are promises: let them land, then run the animation frames they queued.
  for (let i = 0; i < 3; i += 1) {
    await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
    await page.clock.runFor(20);
  }
}

export class PageUnderTest {
  constructor(context, page, errors, loadedAt) {
    this.context = context;
    this.page = page;
    this.errors = errors;
    this.loadedAt = loadedAt;
  }

  // Milliseconds on the fake clock since the script started.
  async sinceStart() {
    return (await this.page.evaluate(() => Date.now())) - this.loadedAt;
  }

  async calls(name) {
    const calls = await this.page.evaluate(() => window.__pageTest.calls);
    return name ? calls.filter((c) => c.name === name).map((c) => c.args) : calls;
  }

  async clearCalls() {
    await this.page.evaluate(() => {
      window.__pageTest.calls.length = 0;
    });
  }

  async emit(name, payload) {
    await this.page.evaluate(([n, p]) => window.__pageTest.emit(n, p), [name, payload]);
    await settle(this.page);
  }

  // Answers the oldest held call, or the oldest of one command: {value} resolves it, {error}
  // rejects it. With settle false the fake clock stays where it stands.
  async answerHeld(reply, name = null, { settle: settling = true } = {}) {
    const found = await this.page.evaluate(
      ([r, n]) => {
        const held = window.__pageTest.held;
        const at = n === null ? 0 : held.findIndex((c) => c.name === n);
        if (at < 0 || at >= held.length) return false;
        const [call] = held.splice(at, 1);
        if ('error' in r) call.reject(r.error);
        else call.resolve(r.value);
        return true;
      },
      [reply, name],
    );
    assert.ok(found, `no held call${name === null ? '' : ` of ${name}`} to answer`);
    if (settling) await settle(this.page);
  }

  // Exactly ms on the fake clock, then the replies that landed meanwhile.
  async runFor(ms) {
    await this.page.clock.runFor(ms);
    await this.page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
  }

  async settle() {
    await settle(this.page);
  }

  // For what comes over the network: polls in real time, the fake clock standing still.
  async waitFor(check, message, timeoutMs = 5000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      if (await check()) return;
      if (Date.now() > deadline) assert.fail(`${message} (not within ${timeoutMs} ms)`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }

  // Runs the clock a frame at a time until check() holds; the browser's own rendering steps, which
  // deliver size observations, run between the rounds.
  async until(check, message, rounds = 50) {
    for (let i = 0; i < rounds; i += 1) {
      if (await check()) return;
      await this.runFor(16);
    }
    assert.fail(message);
  }

  // CSS transitions run on the browser's own clock: this takes each one to its end.
  finishTransitions() {
    return this.page.evaluate(() => document.getAnimations().forEach((a) => a.finish()));
  }

  // The element's border box in page pixels.
  box(selector) {
    return this.page.$eval(selector, (e) => e.getBoundingClientRect().toJSON());
  }

  classes(id) {
    return this.page.evaluate((i) => Array.from(document.getElementById(i).classList), id);
  }

  async isMini() {
    return (await this.classes('shell')).includes('mini');
  }

  text(id) {
    return this.page.evaluate((i) => document.getElementById(i).textContent, id);
  }

  // Fires a DOM event in the page, e.g. dispatch('documentElement', 'mouseleave').
  dispatch(target, type, init = {}, kind = 'MouseEvent') {
    return this.page.evaluate(
      ([t, ty, ini, k]) => {
        const element =
          t === 'document'
            ? document
            : t === 'window'
              ? window
              : t === 'documentElement'
                ? document.documentElement
                : document.querySelector(t);
        element.dispatchEvent(new window[k](ty, { bubbles: true, cancelable: true, ...ini }));
      },
      [target, type, init, kind],
    );
  }

  // Every test ends here: no script error, no policy violation.
  async close() {
    const violations = await this.page.evaluate(() => window.__pageTest.violations);
    await this.context.close();
    return { errors: this.errors, violations };
  }
}

// Screenshots go to the build tree (set by CMake), else to a fresh temporary folder.
export function artefactDir() {
  const dir = process.env.ZOK_PAGE_ARTIFACTS;
  if (!dir) return fs.mkdtempSync(path.join(os.tmpdir(), 'zok-page-'));
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// The page's address for a stand-in daemon that allows its origin.
export function daemonReply(daemon) {
  return { value: { port: daemon.port, token: daemon.token } };
}

// One browser and one server per test file; each case gets its own page and must end clean.
// The option online connects the page to a stand-in daemon of the file's own, which answers the
// option snapshot (EMPTY_SNAPSHOT unless given), and waits until the page shows it online.
export function suite(serverOptions = {}) {
  const shared = {};
  before(async () => {
    shared.browser = await launchBrowser();
    shared.server = await startServer(serverOptions);
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.close();
    await shared.daemon?.close();
  });
  async function withPage(options, body) {
    if (options.online) {
      shared.daemon ??= await startDaemon({ origins: [withPage.origin()] });
      shared.daemon.setSnapshot(options.snapshot ?? EMPTY_SNAPSHOT);
      options = {
        ...options,
        replies: { get_daemon_info: daemonReply(shared.daemon), ...options.replies },
      };
    }
    const p = await openPage(shared.browser, shared.server, options);
    let outcome;
    try {
      if (options.online) {
        await p.waitFor(
          async () => !(await p.classes('connDot')).includes('offline'),
          'the page did not go online',
        );
      }
      await body(p);
    } finally {
      outcome = await p.close();
    }
    assert.deepEqual(outcome.errors, [], 'script errors');
    assert.deepEqual(outcome.violations, [], 'policy violations');
  }
  // The page's origin, which a stand-in daemon must allow; the file's own daemon, once started.
  withPage.origin = () => new URL(shared.server.url).origin;
  withPage.daemon = () => shared.daemon;
  return withPage;
}
