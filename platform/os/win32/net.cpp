// Loopback TCP over Winsock and the daemon's named pipe, each call bounded by a time-out, and the
// system's text for a socket failure.
#include "os/net.h"

#include <string>

#include "win.h"

namespace os {
namespace {

constexpr std::size_t MAX_PER_CALL = 2147483647; // send and recv take an int length
constexpr std::wstring_view PIPE_PREFIX = L"\\\\.\\pipe\\";

SOCKET as_socket(std::intptr_t h) {
  return static_cast<SOCKET>(h);
}
HANDLE as_handle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

// One overlapped read or write on the pipe, waited for at most timeout_ms (0: no bound).
// TRUE with the byte count, or FALSE with the error in *error.
template <class Start>
bool pipe_io(HANDLE pipe, std::uint32_t timeout_ms, DWORD* done, DWORD* error, Start start) {
  *done = 0;
  *error = ERROR_SUCCESS;
  // The event is manual-reset, so it stays signalled after the wait below, and being made per call
  // it is never shared between two requests.
  win::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) {
    *error = ::GetLastError();
    return false;
  }
  OVERLAPPED ov{};
  ov.hEvent = event.get();
  // A start that succeeds at once skips the wait, but its byte count is still fetched by the final
  // GetOverlappedResult. That is why callers pass nullptr for the count.
  if (!start(&ov)) {
    const DWORD err = ::GetLastError();
    if (err != ERROR_IO_PENDING) {
      *error = err;
      return false;
    }
    if (::WaitForSingleObject(event.get(), timeout_ms == 0 ? INFINITE : timeout_ms) !=
        WAIT_OBJECT_0) {
      // The buffer and the OVERLAPPED must outlive the request: cancel it and wait for its end.
      ::CancelIoEx(pipe, &ov);
      ::GetOverlappedResult(pipe, &ov, done, TRUE);
      *done = 0;
      *error = WAIT_TIMEOUT;
      return false;
    }
  }
  if (!::GetOverlappedResult(pipe, &ov, done, TRUE)) {
    *error = ::GetLastError();
    return false;
  }
  return true;
}

// The pipe's server must run as our own user, or it would receive our bearer token.
bool server_is_our_user(HANDLE pipe) {
  // Compares the user SID in the server process's token with the one in ours. A step that fails
  // counts as a different user, so the connection is refused.
  ULONG server_pid = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &server_pid)) return false;
  win::UniqueHandle server(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server_pid));
  if (!server) return false;
  const auto user_of = [](HANDLE process, std::string& storage) -> PSID {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return nullptr;
    win::UniqueHandle token(raw);
    // The first call passes no buffer and only learns the size, since a SID varies in length.
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return nullptr;
    storage.assign(size, '\0');
    if (!::GetTokenInformation(token.get(), TokenUser, storage.data(), size, &size)) return nullptr;
    // The SID pointer points into storage, so the caller owns that string and must keep it alive
    // until EqualSid is done.
    return reinterpret_cast<TOKEN_USER*>(storage.data())->User.Sid;
  };
  std::string ours_storage;
  std::string theirs_storage;
  const PSID ours = user_of(::GetCurrentProcess(), ours_storage);
  const PSID theirs = user_of(server.get(), theirs_storage);
  return ours != nullptr && theirs != nullptr && ::EqualSid(ours, theirs);
}

// Only ASCII letters are folded, so PIPE_PREFIX itself must stay lower-case. "\\.\PIPE\x" passes,
// while "\\host\pipe\x" fails at index 2, where 'h' meets '.'.
bool has_pipe_prefix(std::wstring_view name) {
  if (name.size() < PIPE_PREFIX.size()) return false;
  for (std::size_t i = 0; i < PIPE_PREFIX.size(); ++i) {
    wchar_t c = name[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != PIPE_PREFIX[i]) return false;
  }
  return true;
}

std::string error_text(int code) {
  std::string text = win::system_error_text(static_cast<DWORD>(code));
  // Without system text, code 10061 reads "error 10061", so the message is never empty.
  return text.empty() ? "error " + std::to_string(code) : text;
}

// Non-blocking connect, back to blocking mode whatever connect returned, then waited for at most
// timeout_ms; 0 on success, else the Winsock code.
int connect_bounded(SOCKET s, const sockaddr_in& addr, std::uint32_t timeout_ms) {
  u_long on = 1;
  if (::ioctlsocket(s, FIONBIO, &on) != 0) return ::WSAGetLastError();
  const int rc = ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  // Saved now, because the ioctlsocket call below can overwrite the thread's last error.
  const int connect_error = rc == 0 ? 0 : ::WSAGetLastError();
  u_long off = 0;
  if (::ioctlsocket(s, FIONBIO, &off) != 0) return ::WSAGetLastError();
  if (rc == 0) return 0;
  // WSAEWOULDBLOCK means the connect is under way; other codes are final.
  if (connect_error != WSAEWOULDBLOCK) return connect_error;
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  // Winsock reports a failed connect in the except set, not as writable, so without this set a
  // refusal would look like a time-out.
  FD_SET(s, &failed);
  // 2500 ms becomes 2 s and 500000 µs. With 0, select only polls, so a connect still under way
  // gives WSAETIMEDOUT.
  timeval tv{static_cast<long>(timeout_ms / 1000), static_cast<long>((timeout_ms % 1000) * 1000)};
  // Winsock ignores the first argument, so 0 does here.
  const int ready = ::select(0, nullptr, &writable, &failed, &tv);
  if (ready == 0) return WSAETIMEDOUT;
  if (ready == SOCKET_ERROR) return ::WSAGetLastError();
  if (FD_ISSET(s, &writable)) return 0;
  int so_error = 0;
  int len = sizeof so_error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len) != 0)
    return ::WSAGetLastError();
  // Reached only when the connect failed, so a zero so_error must not be passed on: 0 would mean
  // success to the caller.
  return so_error != 0 ? so_error : WSAECONNREFUSED;
}

} // namespace

// INVALID_SOCKET and INVALID_HANDLE_VALUE are both -1 once held as an intptr_t.
void Connection::close() {
  if (handle_ == -1) return;
  if (kind_ == Kind::socket)
    ::closesocket(as_socket(handle_));
  else
    ::CloseHandle(as_handle(handle_));
  // Marks the connection closed, so a second close returns early and cannot close a handle value
  // the system has reused.
  handle_ = -1;
}

Connection::ReadResult Connection::read_some(char* buffer, std::size_t capacity) {
  const std::size_t want = capacity > MAX_PER_CALL ? MAX_PER_CALL : capacity;
  if (kind_ == Kind::socket) {
    const int n = ::recv(as_socket(handle_), buffer, static_cast<int>(want), 0);
    if (n > 0) return {ReadEnd::data, static_cast<std::size_t>(n)};
    // An orderly close by the peer and a receive side already shut down on our end both read as
    // the end of the stream.
    if (n == 0 || ::WSAGetLastError() == WSAESHUTDOWN) return {ReadEnd::end_of_stream, 0};
    return {ReadEnd::failed, 0}; // WSAETIMEDOUT included
  }
  const HANDLE pipe = as_handle(handle_);
  DWORD got = 0;
  DWORD error = 0;
  const bool ok = pipe_io(pipe, timeout_ms_, &got, &error, [&](OVERLAPPED* ov) {
    return ::ReadFile(pipe, buffer, static_cast<DWORD>(want), nullptr, ov) != 0;
  });
  if (ok) return got > 0 ? ReadResult{ReadEnd::data, got} : ReadResult{ReadEnd::end_of_stream, 0};
  // A pipe whose other end has closed reports this error instead of 0 bytes; it matches recv
  // returning 0 on a socket.
  if (error == ERROR_BROKEN_PIPE) return {ReadEnd::end_of_stream, 0};
  return {ReadEnd::failed, 0};
}

// Sends in pieces until nothing is left, since one call may take only part of the data. The
// time-out bounds each call, not the whole transfer, and after false some bytes may already have
// gone out.
bool Connection::write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t want = size > MAX_PER_CALL ? MAX_PER_CALL : size;
    std::size_t wrote = 0;
    if (kind_ == Kind::socket) {
      const int n = ::send(as_socket(handle_), data, static_cast<int>(want), 0);
      if (n == SOCKET_ERROR || n == 0) return false;
      wrote = static_cast<std::size_t>(n);
    } else {
      const HANDLE pipe = as_handle(handle_);
      DWORD n = 0;
      DWORD error = 0;
      if (!pipe_io(pipe, timeout_ms_, &n, &error, [&](OVERLAPPED* ov) {
            return ::WriteFile(pipe, data, static_cast<DWORD>(want), nullptr, ov) != 0;
          }))
        return false;
      if (n == 0) return false;
      wrote = n;
    }
    data += wrote;
    size -= wrote;
  }
  return true;
}

void Connection::set_read_timeout(std::uint32_t ms) {
  // Zero would mean no bound, both for SO_RCVTIMEO and in pipe_io, so it is raised to 1 ms. On a
  // pipe the new bound also applies to write_all, which reads the same field.
  const DWORD bound = ms > 0 ? ms : 1;
  if (kind_ == Kind::socket)
    ::setsockopt(as_socket(handle_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&bound),
                 sizeof bound);
  else
    timeout_ms_ = bound;
}

std::optional<Connection> connect_local_pipe(const std::string& path, std::uint32_t timeout_ms) {
  // Only a local pipe: a remote name would hand the bearer token to another machine.
  const auto name = win::to_wide(path);
  // The name is checked before the open, so a remote name is never contacted.
  if (!name || !has_pipe_prefix(*name)) return std::nullopt;
  // Not inheritable (no security attributes); no wait for a free instance.
  win::UniqueHandle pipe(::CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (!pipe) return std::nullopt;
  if (::GetFileType(pipe.get()) != FILE_TYPE_PIPE) return std::nullopt;
  // This must come before the Connection is returned, as the caller may write the token at once.
  if (!server_is_our_user(pipe.get())) return std::nullopt;
  // release hands the handle over to the Connection; otherwise the UniqueHandle would close it on
  // return. timeout_ms bounds each later read or write, not this connect.
  return Connection(reinterpret_cast<std::intptr_t>(pipe.release()), Connection::Kind::pipe,
                    timeout_ms);
}

Result<Connection> connect_loopback(std::uint16_t port, std::uint32_t connect_ms,
                                    std::uint32_t receive_ms, std::uint32_t send_ms) {
  // Winsock is started once per process, on the first call; a failed start is remembered and not
  // tried again.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return Result<Connection>::fail(error_text(WSANOTINITIALISED));
  // Not inheritable, so a child started with handle inheritance, as run_shell_command does, does
  // not keep the connection open.
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Result<Connection>::fail(error_text(::WSAGetLastError()));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = ::htons(port);
  addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (const int err = connect_bounded(s, addr, connect_ms); err != 0) {
    ::closesocket(s);
    return Result<Connection>::fail(error_text(err));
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
  // The last 0 is the pipe time-out, which the socket branches do not use.
  return Result<Connection>::ok(
      Connection(static_cast<std::intptr_t>(s), Connection::Kind::socket, 0));
}

std::string last_socket_error_text() {
  // The last error is kept per thread and later calls can replace it, so ask right after the
  // failure.
  return error_text(::WSAGetLastError());
}

} // namespace os
