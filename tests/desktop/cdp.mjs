// Drives zok-tray's page over the DevTools protocol: its commands as the page calls them, and
// its own controls.
//   node cdp.mjs free-port
//   node cdp.mjs invoke PORT COMMAND ARGS_JSON   prints {ok, value} or {ok: false, error}
//   node cdp.mjs eval PORT EXPRESSION             prints the (awaited) value as JSON
import net from 'node:net';

const DEADLINE_MS = 20000;
const [mode, ...rest] = process.argv.slice(2);

function fail(message) {
  console.error(`cdp: ${message}`);
  process.exit(2);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function pageTarget(port) {
  const deadline = Date.now() + DEADLINE_MS;
  for (;;) {
    try {
      const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
      const page = list.find((t) => t.type === 'page' && t.url.startsWith('zok://localhost/'));
      if (page) return page;
    } catch {
      // Not listening yet.
    }
    if (Date.now() > deadline) fail(`no page of ours on port ${port}`);
    await sleep(100);
  }
}

// The value of an expression in the page, awaited, as JSON text.
async function evaluate(port, expression) {
  const target = await pageTarget(port);
  const socket = new WebSocket(target.webSocketDebuggerUrl);
  const timer = setTimeout(() => fail(`no answer within ${DEADLINE_MS} ms`), DEADLINE_MS);
  await new Promise((resolve, reject) => {
    socket.onopen = resolve;
    socket.onerror = () => reject(new Error('the DevTools socket failed'));
  });
  const answer = await new Promise((resolve) => {
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.id === 1) resolve(message);
    };
    socket.send(
      JSON.stringify({
        id: 1,
        method: 'Runtime.evaluate',
        params: { expression, awaitPromise: true, returnByValue: true },
      }),
    );
  });
  clearTimeout(timer);
  socket.close();
  if (answer.error || answer.result.exceptionDetails) fail(JSON.stringify(answer));
  return answer.result.result.value;
}

async function invoke(port, command, args) {
  const expression =
    `appBridge.invoke(${JSON.stringify(command)}, ${args})` +
    '.then((value) => JSON.stringify({ ok: true, value }),' +
    ' (error) => JSON.stringify({ ok: false, error: String(error) }))';
  return JSON.parse(await evaluate(port, expression));
}

if (mode === 'free-port') {
  const server = net.createServer();
  server.listen(0, '127.0.0.1', () => {
    console.log(server.address().port);
    server.close();
  });
} else if (mode === 'invoke') {
  const [port, command, args = '{}'] = rest;
  const reply = await invoke(port, command, args);
  console.log(JSON.stringify(reply));
  process.exit(reply.ok ? 0 : 1);
} else if (mode === 'eval') {
  const [port, expression] = rest;
  console.log(JSON.stringify(await evaluate(port, expression)));
} else {
  fail('usage: cdp.mjs free-port | invoke PORT COMMAND ARGS_JSON | eval PORT EXPRESSION');
}
