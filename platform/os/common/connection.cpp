// What every platform's Connection shares: moving the handle and closing it once.
#include "os/net.h"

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

} // namespace os
