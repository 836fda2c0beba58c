// Exercises the bridge from inside the window and reports what it saw.
const bridgeAtStart =
  typeof window.appBridge === 'object' && typeof window.appBridge.invoke === 'function';

async function settle(promise) {
  try {
    return { resolved: await promise };
  } catch (e) {
    return { rejected: String(e) };
  }
}

// Listens from now on; the first count payloads, or what came within 10 s.
function eventsOf(bridge, name, count) {
  const got = [];
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(got), 10000);
    const take = (payload) => {
      got.push(payload);
      if (got.length === count) {
        clearTimeout(timer);
        resolve(got);
      }
    };
    bridge.listen(name, take).catch((e) => take({ rejected: String(e) }));
  });
}

// Lists what the page can reach on the native object through a channel of its own; that channel
// takes the transport over, so this comes last and reports through it.
function reportExposed() {
  new QWebChannel(window.qt.webChannelTransport, (channel) => {
    const side = channel.objects.bridge;
    const seen = {
      label: 'exposed',
      invoke: typeof side.invoke,
      ready: typeof side.ready,
      reset: typeof side.reset,
    };
    side.invoke(0, 'report', JSON.stringify(seen), false);
  });
}

async function firstDocument(b, label) {
  const out = { label, bridgeAtStart, injected: window.zokProbeScript || null };
  if (label === 'main') {
    // How many starts this profile has seen: local storage must outlive a quit by signal.
    out.stored = localStorage.getItem('zok_probe_starts');
    localStorage.setItem('zok_probe_starts', String(Number(out.stored || 0) + 1));
  }
  out.echo = await settle(b.invoke('echo', { n: 41, s: '한' }));
  out.unknown = await settle(b.invoke('no_such_command', {}));
  if (label === 'main') {
    // The setup's event came before this document existed; it waited for this first listen.
    const events = eventsOf(b, 'zok://test', 2);
    await settle(b.invoke('emit_test', {}));
    out.events = await events;
  }
  out.inline = document.getElementById('state').textContent;
  out.view = [window.innerWidth, window.innerHeight, window.devicePixelRatio];
  document.getElementById('state').textContent = 'echo: ' + JSON.stringify(out.echo);
  await b.invoke('report', out);
  if (label === 'main') {
    sessionStorage.setItem('zok_probe_reloaded', '1');
    location.reload();
  }
}

// After the reload: an event sent before this document listens is held for it.
async function reloadedDocument(b) {
  await settle(b.invoke('emit_test', {}));
  const events = await eventsOf(b, 'zok://test', 1);
  await b.invoke('report', { label: 'main-reloaded', events });
  reportExposed();
}

(async () => {
  const b = window.appBridge;
  const label = new URLSearchParams(location.search).get('w') || 'main';
  if (label === 'main' && sessionStorage.getItem('zok_probe_reloaded')) await reloadedDocument(b);
  else await firstDocument(b, label);
})();
