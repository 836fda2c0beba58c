// The test runtime's daemon: listens on 127.0.0.1, publishes its lock file, answers /health and
// /abort. ZOK_TEST_DAEMON_MODE: "healthy" (default), "bad-lock" (port 0 in its lock file), or
// "silent" (accepts and never answers).
const fs = require("node:fs");
const http = require("node:http");
const net = require("node:net");

const args = process.argv.slice(2);
const lockPath = args[args.indexOf("--lock") + 1];
const mode = process.env.ZOK_TEST_DAEMON_MODE || "healthy";
const token = process.env.ZOK_TEST_DAEMON_TOKEN || "test-token-0123456789";
const recordPath = process.env.ZOK_TEST_DAEMON_RECORD;
const pidsPath = process.env.ZOK_TEST_DAEMON_PIDS;

if (pidsPath) fs.appendFileSync(pidsPath, `${process.pid}\n`);

function publish(port: number) {
  const lock = { port: mode === "bad-lock" ? 0 : port, token, pid: process.pid };
  const tmp = `${lockPath}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, JSON.stringify(lock));
  fs.renameSync(tmp, lockPath);
}

if (mode === "silent") {
  const server = net.createServer((socket) => socket.on("data", () => {}));
  server.listen(0, "127.0.0.1", () => publish(server.address().port));
} else {
  const server = http.createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      if (recordPath) {
        const seen = { method: req.method, url: req.url, headers: req.headers, body };
        fs.appendFileSync(recordPath, JSON.stringify(seen) + "\n");
      }
      if (req.method === "GET" && req.url === "/health") {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end('{"ok":true}');
      } else if (req.headers.authorization !== `Bearer ${token}`) {
        res.writeHead(401, { "Content-Type": "application/json" });
        res.end('{"error":"unauthorized"}');
      } else if (req.method === "POST" && req.url === "/abort") {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end('{"aborted":true}');
      } else {
        res.writeHead(404);
        res.end();
      }
    });
  });
  server.listen(0, "127.0.0.1", () => publish(server.address().port));
}
