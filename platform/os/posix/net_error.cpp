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

namespace os {
namespace {

timeval to_timeval(std::uint32_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

// Non-blocking connect waited for at most timeout_ms; 0 on success, else the errno value.
int connect_bounded(int fd, const sockaddr_in& addr, std::uint32_t timeout_ms) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  const int connect_errno = errno;
  if (::fcntl(fd, F_SETFL, flags) < 0) return errno;
  if (rc == 0) return 0;
  if (connect_errno != EINPROGRESS && connect_errno != EAGAIN) return connect_errno;
  pollfd p{fd, POLLOUT, 0};
  const int ready =
      detail::retry_eintr([&] { return ::poll(&p, 1, static_cast<int>(timeout_ms)); });
  if (ready < 0) return errno;
  if (ready == 0) return ETIMEDOUT;
  int so_error = 0;
  socklen_t sl = sizeof so_error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &sl) != 0) return errno;
  return so_error;
}

} // namespace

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
  if (const int err = connect_bounded(fd.get(), addr, connect_ms); err != 0) {
    out.error = std::strerror(err);
    return out;
  }
  // A failure leaves the socket without that bound; the exchange goes on.
  if (receive_ms > 0) {
    const timeval rcv = to_timeval(receive_ms);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
  }
  if (send_ms > 0) {
    const timeval snd = to_timeval(send_ms);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
  }
  out.connection.emplace(fd.release(), Connection::Kind::socket, 0);
  return out;
}

std::string last_socket_error_text() {
  return std::strerror(errno);
}

} // namespace os
