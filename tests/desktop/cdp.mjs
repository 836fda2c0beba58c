// Drives zok-tray's page over the DevTools protocol: its commands as the page calls them, and
// its own controls.
//   node cdp.mjs free-port
//   node cdp.mjs invoke PORT COMMAND ARGS_JSON   prints {ok, value} or {ok: false, error}
//   node cdp.mjs eval PORT EXPRESSION             prints the (awaited) value as JSON
import net from 'node:net';
import { Page } from './devtools.mjs';

const [mode, ...rest] = process.argv.slice(2);

function fail(message) {
  console.error(`cdp: ${message}`);
  process.exit(2);
}

// The value of an expression in the page, awaited, as JSON text.
async function evaluate(port, expression) {
  let page;
  try {
    page = await Page.open(port);
    return await page.eval(expression, 20000);
  } catch (error) {
    return fail(error.message);
  } finally {
    page?.close();
  }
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
