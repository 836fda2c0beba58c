// Loopback connects that keep the system's error text, on POSIX.
#include "os/net_error.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fd.h"
#include "socket_util.h"

namespace os {

LoopbackConnect connect_loopback_reporting(std::uint16_t port, std::uint32_t connect_ms,
                                           std::uint32_t receive_ms, std::uint32_t send_ms) {
  LoopbackConnect out;
  detail::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    out.error = std::strerror(errno);
    return out;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The error number comes back as the return value and is not always in errno: a connect that
  // runs out of time yields ETIMEDOUT, which poll() does not set.
  if (const int err = detail::connect_bounded(fd.get(), reinterpret_cast<const sockaddr*>(&addr),
                                              sizeof addr, connect_ms);
      err != 0) {
    out.error = std::strerror(err);
    return out;
  }
  detail::set_socket_timeouts(fd.get(), receive_ms, send_ms);
  out.connection.emplace(fd.release(), Connection::Kind::socket, 0);
  return out;
}

std::string last_socket_error_text() {
  return std::strerror(errno);
}

} // namespace os
