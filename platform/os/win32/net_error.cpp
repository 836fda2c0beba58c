// Loopback connects that keep the system's error text, on Windows (Winsock).
#include <string>

#include "os/net_error.h"
#include "win.h"

namespace os {
namespace {

std::string error_text(int code) {
  wchar_t* buf = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n > 0 && buf != nullptr ? std::wstring(buf, n) : std::wstring();
  if (buf != nullptr) ::LocalFree(buf);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' '))
    w.pop_back();
  if (w.empty()) return "error " + std::to_string(code);
  const int len = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr,
                                        0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(len > 0 ? len : 0), '\0');
  if (len > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), len, nullptr,
                          nullptr);
  return s;
}

// Non-blocking connect, back to blocking mode whatever connect returned, then waited for at most
// timeout_ms; 0 on success, else the Winsock code.
int connect_bounded(SOCKET s, const sockaddr_in& addr, std::uint32_t timeout_ms) {
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) return ::WSAGetLastError();
  const int rc = ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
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
  timeval tv{static_cast<long>(timeout_ms / 1000), static_cast<long>((timeout_ms % 1000) * 1000)};
  const int ready = ::select(0, nullptr, &writable, &failed, &tv);
  if (ready == 0) return WSAETIMEDOUT;
  if (ready == SOCKET_ERROR) return ::WSAGetLastError();
  if (FD_ISSET(s, &writable)) return 0;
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
  out.connection.emplace(static_cast<std::intptr_t>(s), Connection::Kind::socket, 0);
  return out;
}

std::string last_socket_error_text() {
  return error_text(::WSAGetLastError());
}

} // namespace os
