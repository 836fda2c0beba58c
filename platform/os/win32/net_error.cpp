// Loopback connects that keep the system's error text, on Windows (Winsock).
#include <string>

#include "os/net_error.h"
#include "win.h"

namespace os {
namespace {

std::string error_text(int code) {
  std::string text = win::system_error_text(static_cast<DWORD>(code));
  return text.empty() ? "error " + std::to_string(code) : text;
}

// Non-blocking connect, back to blocking mode whatever connect returned, then waited for at most
// timeout_ms; 0 on success, else the Winsock code.
int connect_bounded(SOCKET s, const sockaddr_in& addr, std::uint32_t timeout_ms) {
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) return ::WSAGetLastError();
  const int rc = ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // Read before the mode is switched back, since that call may change the last error.
  const int connect_error = rc == 0 ? 0 : ::WSAGetLastError();
  u_long off = 0;
  if (::ioctlsocket(s, FIONBIO, &off) != 0) return ::WSAGetLastError();
  if (rc == 0) return 0;
  if (connect_error != WSAEWOULDBLOCK) return connect_error;
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  // Split into seconds and microseconds: 750 ms gives 0 s and 750000 µs.
  timeval tv{static_cast<long>(timeout_ms / 1000), static_cast<long>((timeout_ms % 1000) * 1000)};
  const int ready = ::select(0, nullptr, &writable, &failed, &tv);
  if (ready == 0) return WSAETIMEDOUT;
  if (ready == SOCKET_ERROR) return ::WSAGetLastError();
  if (FD_ISSET(s, &writable)) return 0;
  // The except set only says that the connect failed; SO_ERROR holds the reason.
  int so_error = 0;
  int len = sizeof so_error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len) != 0)
    return ::WSAGetLastError();
  return so_error != 0 ? so_error : WSAECONNREFUSED;
}

} // namespace

LoopbackConnect connect_loopback_reporting(std::uint16_t port, std::uint32_t connect_ms,
                                           std::uint32_t receive_ms, std::uint32_t send_ms) {
  LoopbackConnect out;
  // Later calls reuse the result of the first start, and concurrent first calls wait for it, as
  // the language guarantees for a local static.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) {
    out.error = error_text(WSANOTINITIALISED);
    return out;
  }
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    out.error = error_text(::WSAGetLastError());
    return out;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = ::htons(port);
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (const int err = connect_bounded(s, addr, connect_ms); err != 0) {
    ::closesocket(s);
    // The code was captured in err before closesocket, so closing cannot change the reported text.
    out.error = error_text(err);
    return out;
  }
  // A failure leaves the socket without that bound; the exchange goes on.
  if (receive_ms > 0) {
    const DWORD rcv = receive_ms;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&rcv), sizeof rcv);
  }
  if (send_ms > 0) {
    const DWORD snd = send_ms;
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&snd), sizeof snd);
  }
  // Set only on this path, so an empty connection means failure and error holds the reason.
  out.connection.emplace(static_cast<std::intptr_t>(s), Connection::Kind::socket, 0);
  return out;
}

std::string last_socket_error_text() {
  return error_text(::WSAGetLastError());
}

} // namespace os
