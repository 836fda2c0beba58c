// The page's bridge to the native side: window.appBridge.invoke(name, args) and
// window.appBridge.listen(name, handler). Injected before the page's own script runs.
(function () {
  'use strict';
  if (window.appBridge) return;

  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();
  var queued = [];
  var nativeSide = null;
  var listening = false;

  // Calls made before the channel is up wait here, in order.
  function send(call) {
    if (nativeSide) call(nativeSide);
    else queued.push(call);
  }

  function toBase64(view) {
    var bytes = new Uint8Array(view.buffer || view, view.byteOffset || 0, view.byteLength);
    var text = '';
    for (var i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i]);
    return btoa(text);
  }

  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      var raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
      var payload;
      try {
        payload = raw ? toBase64(args) : JSON.stringify(args === undefined ? {} : args);
      } catch (e) {
        pending.delete(id);
        reject(String(e));
        return;
      }
      send(function (side) {
        side.invoke(id, String(name), payload, raw);
      });
    });
  }

  function listen(name, handler) {
    if (typeof handler !== 'function') return Promise.reject('the handler is not a function');
    var key = String(name);
    if (!listeners.has(key)) listeners.set(key, new Set());
    var entry = { handler: handler };
    listeners.get(key).add(entry);
    // The native side holds events until this document's script first listens.
    if (!listening) {
      listening = true;
      send(function (side) {
        side.ready();
      });
    }
    return Promise.resolve(function unlisten() {
      var set = listeners.get(key);
      if (set) set.delete(entry);
    });
  }

  function parse(json) {
    try {
      return JSON.parse(json);
    } catch {
      return json;
    }
  }

  function onReply(id, ok, json) {
    var call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(parse(json));
  }

  function onEvent(name, json) {
    var set = listeners.get(name);
    if (!set) return;
    var payload = parse(json);
    Array.from(set).forEach(function (entry) {
      // One failing listener must not keep the event from the others.
      try {
        entry.handler(payload);
      } catch (e) {
        setTimeout(function () {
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
    new QWebChannel(window.qt.webChannelTransport, function (channel) {
      var side = channel.objects.bridge;
      side.replied.connect(onReply);
      side.event.connect(onEvent);
      nativeSide = side;
      queued.splice(0).forEach(function (call) {
        call(side);
      });
    });
  }

  Object.defineProperty(window, 'appBridge', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
  connect();
})();
