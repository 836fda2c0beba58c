// What every platform's Connection shares: moving the handle, closing it once, and the plain
// loopback connect as the reporting one without its text.
#include "os/net.h"
#include "os/net_error.h"

namespace os {

Connection::Connection(Connection&& o) noexcept
    : handle_(o.handle_), kind_(o.kind_), timeout_ms_(o.timeout_ms_) {
  o.handle_ = -1;
}

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = o.handle_;
    kind_ = o.kind_;
    timeout_ms_ = o.timeout_ms_;
    o.handle_ = -1;
  }
  return *this;
}

Connection::~Connection() {
  close();
}

std::optional<Connection> connect_loopback(std::uint16_t port, std::uint32_t connect_ms,
                                           std::uint32_t receive_ms, std::uint32_t send_ms) {
  return std::move(connect_loopback_reporting(port, connect_ms, receive_ms, send_ms).connection);
}

} // namespace os
