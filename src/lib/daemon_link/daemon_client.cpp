// Health probe and emergency abort over one short-lived loopback connection each.
#include "daemon_link/daemon_client.h"

#include <algorithm>
#include <chrono>

#include "common/lock_path.h"
#include "daemon_link/lock_file.h"
#include "daemon_link/messages.h"
#include "os/net.h"
#include "os/utf8.h"

namespace tray {
namespace {

constexpr std::size_t HEALTH_READ_BYTES = 64;
constexpr std::uint32_t NO_BOUND = 0;

std::uint32_t ms(std::chrono::milliseconds bound) {
  return static_cast<std::uint32_t>(bound.count());
}

std::string host_line(std::uint16_t port) {
  return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

} // namespace

bool health_reply_ok(std::string_view first_read) {
  return os::decode_utf8_lossy(first_read).find(" 200 ") != std::string::npos;
}

bool daemon_health_ok(std::uint16_t port, const LinkBounds& bounds) {
  auto connected = os::connect_loopback(port, ms(bounds.health_connect), ms(bounds.health_io),
                                        ms(bounds.health_io));
  if (!connected) return false;
  os::Connection& c = connected.value();
  const std::string request =
      "GET /health HTTP/1.1\r\n" + host_line(port) + "Connection: close\r\n\r\n";
  if (!c.write_all(request.data(), request.size())) return false;
  // One read only: the status line comes first, and the rest of the reply is never needed.
  char buf[HEALTH_READ_BYTES];
  const auto got = c.read_some(buf, sizeof buf);
  if (got.end != os::Connection::ReadEnd::data || got.bytes == 0) return false;
  return health_reply_ok(std::string_view(buf, got.bytes));
}

Result<std::string> send_emergency_abort(const LinkBounds& bounds) {
  const auto path = common::daemon_lock_path();
  if (!path) return Result<std::string>::fail(MSG_NO_LOCK_PATH);
  const auto lock = read_lock_file(*path);
  if (!lock) return Result<std::string>::fail(MSG_NO_RUNNING_DAEMON);

  auto connected =
      os::connect_loopback(lock->port, ms(bounds.abort_connect), ms(bounds.abort_read), NO_BOUND);
  if (!connected)
    return Result<std::string>::fail(std::string(MSG_CONNECT_FAILED) + connected.error());
  os::Connection& c = connected.value();

  static constexpr std::string_view BODY = "{}";
  const std::string head = "POST /abort HTTP/1.1\r\n" + host_line(lock->port) +
                           "Authorization: Bearer " + lock->token +
                           "\r\n"
                           "Content-Type: application/json\r\n"
                           "Content-Length: " +
                           std::to_string(BODY.size()) +
                           "\r\n"
                           "Connection: close\r\n\r\n";
  // Sockets never raise SIGPIPE here, so a daemon that resets the connection is only a failure.
  if (!c.write_all(head.data(), head.size()) || !c.write_all(BODY.data(), BODY.size()))
    return Result<std::string>::fail(std::string(MSG_ABORT_SEND_FAILED) +
                                     os::last_socket_error_text());

  // Until the daemon closes; a time-out or reset ends the reading and what came so far stands.
  // The menu waits for this on the UI thread, so the whole reply is bounded in time and size.
  std::string reply;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + bounds.abort_reply_time;
  while (reply.size() < bounds.abort_reply_bytes) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) break;
    if (left < bounds.abort_read) c.set_read_timeout(ms(left));
    const auto got =
        c.read_some(buf, std::min(sizeof buf, bounds.abort_reply_bytes - reply.size()));
    if (got.end != os::Connection::ReadEnd::data) break;
    reply.append(buf, got.bytes);
  }
  return Result<std::string>::ok(os::decode_utf8_lossy(reply));
}

} // namespace tray
