// Loopback TCP and the daemon's Unix-domain socket, each call bounded by a time-out.
#include "os/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

void set_timeouts(int fd, std::uint32_t receive_ms, std::uint32_t send_ms) {
  const timeval rcv = to_timeval(receive_ms);
  const timeval snd = to_timeval(send_ms);
  // A failure leaves the socket without that bound; the exchange goes on.
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
}

// Non-blocking connect, waited for at most timeout_ms, then back to blocking mode.
bool connect_bounded(int fd, const sockaddr* addr, socklen_t len, std::uint32_t timeout_ms) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  const int rc = ::connect(fd, addr, len);
  const int connect_errno = errno;
  if (::fcntl(fd, F_SETFL, flags) < 0) return false;
  if (rc == 0) return true;
  if (connect_errno != EINPROGRESS && connect_errno != EAGAIN) return false;
  pollfd p{fd, POLLOUT, 0};
  const int ready = detail::retry_eintr([&] { return ::poll(&p, 1, static_cast<int>(timeout_ms)); });
  if (ready <= 0) return false;
  int so_error = 0;
  socklen_t sl = sizeof so_error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &sl) == 0 && so_error == 0;
}

}  // namespace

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

Connection::~Connection() { close(); }

void Connection::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Connection::ReadResult Connection::read_some(char* buffer, std::size_t capacity) {
  const int fd = static_cast<int>(handle_);
  const ssize_t n = detail::retry_eintr([&] { return ::recv(fd, buffer, capacity, 0); });
  if (n > 0) return {ReadEnd::data, static_cast<std::size_t>(n)};
  if (n == 0 || errno == ESHUTDOWN) return {ReadEnd::end_of_stream, 0};
  return {ReadEnd::failed, 0};  // the receive time-out included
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

std::optional<Connection> connect_loopback(std::uint16_t port, std::uint32_t connect_ms,
                                           std::uint32_t receive_ms, std::uint32_t send_ms) {
  detail::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!connect_bounded(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr,
                       connect_ms))
    return std::nullopt;
  set_timeouts(fd.get(), receive_ms, send_ms);
  return Connection(fd.release(), Connection::Kind::socket, 0);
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
  if (!connect_bounded(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr,
                       timeout_ms))
    return std::nullopt;
  // The bearer token goes only to a daemon of our own user.
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid())
    return std::nullopt;
  set_timeouts(fd.get(), timeout_ms, timeout_ms);
  return Connection(fd.release(), Connection::Kind::pipe, timeout_ms);
}

}  // namespace os
