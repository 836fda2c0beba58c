// Exercises the bridge from inside the window and reports what it saw.
const bridgeAtStart = typeof window.appBridge === 'object' && typeof window.appBridge.invoke === 'function';

async function settle(promise) {
  try { return { resolved: await promise }; } catch (e) { return { rejected: String(e) }; }
}

function nextEvent(bridge) {
  return new Promise((resolve) => {
    bridge.listen('zok://test', (payload) => resolve(payload))
      .then(() => bridge.invoke('emit_test', {}))
      .catch((e) => resolve({ rejected: String(e) }));
  });
}

(async () => {
  const b = window.appBridge;
  const label = new URLSearchParams(location.search).get('w') || 'main';
  const out = { label, bridgeAtStart };
  // How many starts this profile has seen: local storage must outlive a quit by signal.
  out.stored = localStorage.getItem('zok_probe_starts');
  localStorage.setItem('zok_probe_starts', String(Number(out.stored || 0) + 1));
  out.echo = await settle(b.invoke('echo', { n: 41, s: '한' }));
  out.unknown = await settle(b.invoke('no_such_command', {}));
  if (label === 'main') out.event = await nextEvent(b);
  out.inline = document.getElementById('state').textContent;
  out.view = [window.innerWidth, window.innerHeight, window.devicePixelRatio];
  document.getElementById('state').textContent = 'echo: ' + JSON.stringify(out.echo);
  await b.invoke('report', out);
})();
