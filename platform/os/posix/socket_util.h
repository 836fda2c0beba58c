// Socket helpers shared by the loopback and pipe connects on POSIX.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdint>

#include "fd.h"

namespace os::detail {

// Sets SO_RCVTIMEO and SO_SNDTIMEO; 0 sets no bound, and a failure leaves the socket without
// that bound: the exchange goes on.
inline void set_socket_timeouts(int fd, std::uint32_t receive_ms, std::uint32_t send_ms) {
  const auto tv = [](std::uint32_t ms) {
    timeval t{};
    t.tv_sec = static_cast<time_t>(ms / 1000);
    t.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return t;
  };
  const timeval rcv = tv(receive_ms), snd = tv(send_ms);
  if (receive_ms > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
  if (send_ms > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
}

// Non-blocking connect, back to blocking mode, then waited for at most timeout_ms; 0 on success,
// else the errno value.
inline int connect_bounded(int fd, const sockaddr* addr, socklen_t len, std::uint32_t timeout_ms) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  const int rc = ::connect(fd, addr, len);
  const int connect_errno = errno;
  if (::fcntl(fd, F_SETFL, flags) < 0) return errno;
  if (rc == 0) return 0;
  if (connect_errno != EINPROGRESS && connect_errno != EAGAIN) return connect_errno;
  pollfd p{fd, POLLOUT, 0};
  const int ready = retry_eintr([&] { return ::poll(&p, 1, static_cast<int>(timeout_ms)); });
  if (ready < 0) return errno;
  if (ready == 0) return ETIMEDOUT;
  int so_error = 0;
  socklen_t sl = sizeof so_error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &sl) != 0) return errno;
  return so_error;
}

} // namespace os::detail
