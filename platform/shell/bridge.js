// The page's bridge to the native side: window.appBridge.invoke(name, args) and
// window.appBridge.listen(name, handler). Injected before the page's own script runs.
(() => {
  'use strict';
  if (window.appBridge) return;

  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();
  const queued = [];
  let nativeSide = null;
  let listening = false;

  // Calls made before the channel is up wait here, in order.
  function send(call) {
    if (nativeSide) call(nativeSide);
    else queued.push(call);
  }

  function toBase64(view) {
    const bytes = new Uint8Array(view.buffer || view, view.byteOffset || 0, view.byteLength);
    let text = '';
    for (let i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i]);
    return btoa(text);
  }

  function invoke(name, args) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      let payload;
      try {
        payload = raw ? toBase64(args) : JSON.stringify(args === undefined ? {} : args);
      } catch (e) {
        pending.delete(id);
        reject(String(e));
        return;
      }
      send((side) => side.invoke(id, String(name), payload, raw));
    });
  }

  function listen(name, handler) {
    if (typeof handler !== 'function') return Promise.reject('the handler is not a function');
    const key = String(name);
    if (!listeners.has(key)) listeners.set(key, new Set());
    const entry = { handler };
    listeners.get(key).add(entry);
    // The native side holds events until this document's script first listens.
    if (!listening) {
      listening = true;
      send((side) => side.ready());
    }
    const unlisten = () => {
      const set = listeners.get(key);
      if (set) set.delete(entry);
    };
    return Promise.resolve(unlisten);
  }

  function parse(json) {
    try {
      return JSON.parse(json);
    } catch {
      return json;
    }
  }

  function onReply(id, ok, json) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(parse(json));
  }

  function onEvent(name, json) {
    const set = listeners.get(name);
    if (!set) return;
    const payload = parse(json);
    Array.from(set).forEach((entry) => {
      // One failing listener must not keep the event from the others.
      try {
        entry.handler(payload);
      } catch (e) {
        setTimeout(() => {
          throw e;
        });
      }
    });
  }

  function connect() {
    if (!(window.qt && window.qt.webChannelTransport) || typeof QWebChannel !== 'function') {
      setTimeout(connect, 10);
      return;
    }
    new QWebChannel(window.qt.webChannelTransport, (channel) => {
      const side = channel.objects.bridge;
      side.replied.connect(onReply);
      side.event.connect(onEvent);
      nativeSide = side;
      queued.splice(0).forEach((call) => call(side));
    });
  }

  Object.defineProperty(window, 'appBridge', {
    value: Object.freeze({ invoke, listen }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  connect();
})();
