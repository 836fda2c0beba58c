// Driving zok-tray's real window: its page over the DevTools protocol, the window on the X
// server, and pointer clicks on the page's controls.
import { execFileSync } from 'node:child_process';
import { PAGE_ORIGIN } from '../fixtures/stand_in_daemon.mjs';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function fail(message) {
  throw new Error(message);
}

// Polls check() until it gives a true value; fails naming what did not happen.
export async function until(check, what, ms = 20000) {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error.message;
    }
    if (Date.now() > deadline) fail(`not within ${ms} ms: ${what} (last: ${JSON.stringify(last)})`);
    await sleep(100);
  }
}

// ---- The DevTools protocol: a small client (Playwright cannot attach to this Qt's Chromium).

// One socket to a target: commands answered by id, each with a deadline; a closed socket answers
// whatever still waits.
export class DevtoolsSocket {
  static async open(target) {
    const socket = new WebSocket(target.webSocketDebuggerUrl);
    await new Promise((resolve, reject) => {
      const timer = setTimeout(
        () => reject(new Error('the DevTools socket did not open within 10 s')),
        10000,
      );
      socket.onopen = () => {
        clearTimeout(timer);
        resolve();
      };
      socket.onerror = () => {
        clearTimeout(timer);
        reject(new Error('the DevTools socket failed'));
      };
    });
    return new this(socket);
  }

  constructor(socket) {
    this.socket = socket;
    this.next = 1;
    this.waiting = new Map();
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      const done = this.waiting.get(message.id);
      if (done) {
        this.waiting.delete(message.id);
        done(message);
      }
    };
    socket.onclose = () => {
      for (const done of this.waiting.values())
        done({ error: { message: 'the DevTools socket closed' } });
      this.waiting.clear();
    };
  }

  call(method, params = {}, ms = 10000) {
    const id = this.next;
    this.next += 1;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiting.delete(id);
        reject(new Error(`no DevTools answer to ${method} within ${ms} ms`));
      }, ms);
      this.waiting.set(id, (message) => {
        clearTimeout(timer);
        if (message.error) reject(new Error(`${method}: ${message.error.message}`));
        else resolve(message.result);
      });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  // The awaited value of an expression in the page.
  async eval(expression, ms = 10000) {
    const result = await this.call(
      'Runtime.evaluate',
      { expression, awaitPromise: true, returnByValue: true },
      ms,
    );
    if (result.exceptionDetails)
      fail(`${expression.slice(0, 200)}: ${JSON.stringify(result.exceptionDetails)}`);
    return result.result.value;
  }

  close() {
    this.socket.close();
  }
}

// Our page's target on a DevTools port, once the program lists it.
export function pageTarget(port, ms = 20000) {
  return until(
    async () => {
      const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      return list.find((t) => t.type === 'page' && t.url.startsWith(`${PAGE_ORIGIN}/`));
    },
    `our page on DevTools port ${port}`,
    ms,
  );
}

// Our page, with the readings the desktop tests take of it.
export class Page extends DevtoolsSocket {
  static async open(port) {
    return super.open(await pageTarget(port));
  }

  text(id) {
    return this.eval(`document.getElementById(${JSON.stringify(id)}).textContent`);
  }

  // The element's centre in the page's own pixels, or null while it is not shown.
  centre(selector) {
    return this.eval(`(() => {
      const e = document.querySelector(${JSON.stringify(selector)});
      if (!e || e.disabled) return null;
      const r = e.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) return null;
      return { x: r.left + r.width / 2, y: r.top + r.height / 2, ratio: devicePixelRatio };
    })()`);
  }
}

// ---- The window on the X server

export function x(command, ...args) {
  return execFileSync(command, args, { encoding: 'utf8' });
}

// The largest window titled VARNO: the main window, not Qt's leader or the tray icon.
export function mainWindow() {
  let best = null;
  let ids;
  try {
    ids = x('xdotool', 'search', '--name', '^VARNO$').split('\n').filter(Boolean);
  } catch {
    return null; // none yet
  }
  for (const id of ids) {
    const info = x('xwininfo', '-id', id);
    const field = (name) => Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(info)[1]);
    const geometry = {
      id,
      x: field('Absolute upper-left X'),
      y: field('Absolute upper-left Y'),
      w: field('Width'),
      h: field('Height'),
      viewable: /Map State: IsViewable/.test(info),
    };
    if (geometry.viewable && (!best || geometry.w * geometry.h > best.w * best.h)) best = geometry;
  }
  return best;
}

// Moves the real pointer onto one of the page's elements, once it is shown and enabled.
export async function pointTo(page, selector) {
  const at = await until(() => page.centre(selector), `${selector} shown and enabled`);
  const win = await until(mainWindow, 'the main window');
  const sx = Math.round(win.x + at.x * at.ratio);
  const sy = Math.round(win.y + at.y * at.ratio);
  x('xdotool', 'mousemove', String(sx), String(sy));
  await sleep(300); // hover transitions
  return `${sx},${sy}`;
}

// A real pointer click on one of the page's controls.
export async function clickOn(page, selector) {
  const at = await pointTo(page, selector);
  x('xdotool', 'click', '1');
  console.log(`clicked ${selector} at ${at}`);
}
