// Loopback TCP and the daemon's Unix-domain socket, each call bounded by a time-out, and the
// system's text for a socket failure.
#include "os/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fd.h"
#include "socket_util.h"

namespace os {

void Connection::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Connection::ReadResult Connection::read_some(char* buffer, std::size_t capacity) {
  const int fd = static_cast<int>(handle_);
  const ssize_t n = detail::retry_eintr([&] { return ::recv(fd, buffer, capacity, 0); });
  if (n > 0) return {ReadEnd::data, static_cast<std::size_t>(n)};
  if (n == 0 || errno == ESHUTDOWN) return {ReadEnd::end_of_stream, 0};
  return {ReadEnd::failed, 0}; // the receive time-out included
}

bool Connection::write_all(const char* data, std::size_t size) {
  const int fd = static_cast<int>(handle_);
  while (size > 0) {
    const std::size_t chunk = size > 2147483647u ? 2147483647u : size;
    const ssize_t n = detail::retry_eintr([&] { return ::send(fd, data, chunk, MSG_NOSIGNAL); });
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void Connection::set_read_timeout(std::uint32_t ms) {
  detail::set_socket_timeouts(static_cast<int>(handle_), ms > 0 ? ms : 1, 0);
}

std::optional<Connection> connect_local_pipe(const std::string& path, std::uint32_t timeout_ms) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must fit whole; a cut path could name another socket.
  if (path.empty() || path.size() >= sizeof addr.sun_path || path.find('\0') != std::string::npos)
    return std::nullopt;
  std::memcpy(addr.sun_path, path.data(), path.size());
  detail::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  // connect() refuses a path that is not a listening socket and never touches the file.
  if (detail::connect_bounded(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr,
                              timeout_ms) != 0)
    return std::nullopt;
  // The bearer token goes only to a daemon of our own user.
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid())
    return std::nullopt;
  detail::set_socket_timeouts(fd.get(), timeout_ms, timeout_ms);
  return Connection(fd.release(), Connection::Kind::pipe, timeout_ms);
}

Result<Connection> connect_loopback(std::uint16_t port, std::uint32_t connect_ms,
                                    std::uint32_t receive_ms, std::uint32_t send_ms) {
  detail::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return Result<Connection>::fail(std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (const int err = detail::connect_bounded(fd.get(), reinterpret_cast<const sockaddr*>(&addr),
                                              sizeof addr, connect_ms);
      err != 0)
    return Result<Connection>::fail(std::strerror(err));
  detail::set_socket_timeouts(fd.get(), receive_ms, send_ms);
  return Result<Connection>::ok(Connection(fd.release(), Connection::Kind::socket, 0));
}

std::string last_socket_error_text() {
  return std::strerror(errno);
}

} // namespace os
