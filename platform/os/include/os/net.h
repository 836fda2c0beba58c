// Client connections to the daemon: loopback TCP and its local pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "os/result.h"

namespace os {

// One connected, non-inheritable stream. Reads and writes block, each bounded by the time-outs
// the connection was made with.
class Connection {
public:
  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  enum class ReadEnd { data, end_of_stream, failed };
  struct ReadResult {
    ReadEnd end;
    std::size_t bytes;
  };
  ReadResult read_some(char* buffer, std::size_t capacity);

  // Writes every byte; false on a failure, a time-out or a write that takes nothing.
  bool write_all(const char* data, std::size_t size);

  // Bounds each later read by ms (at least 1); on the Windows pipe each later write too. A
  // failure to set it leaves the bound that was.
  void set_read_timeout(std::uint32_t ms);

  enum class Kind { socket, pipe };
  Connection(std::intptr_t handle, Kind kind, std::uint32_t timeout_ms)
      : handle_(handle), kind_(kind), timeout_ms_(timeout_ms) {}

private:
  void close();

  std::intptr_t handle_ = -1; // a descriptor, SOCKET or HANDLE
  Kind kind_ = Kind::socket;
  std::uint32_t timeout_ms_ = 0; // the Windows pipe's own bound for each read and write
};

// 127.0.0.1:port. connect_ms bounds the connect; receive and send time-outs bound each call (0:
// no bound). The system's error text when it cannot connect.
Result<Connection> connect_loopback(std::uint16_t port, std::uint32_t connect_ms,
                                    std::uint32_t receive_ms, std::uint32_t send_ms);

// The daemon's local pipe: a Unix-domain socket at path (a named pipe under \\.\pipe\ on
// Windows). Refuses anything that is not a pipe, and a peer that runs as another user.
// timeout_ms bounds the connect, each write and each read.
std::optional<Connection> connect_local_pipe(const std::string& path, std::uint32_t timeout_ms);

// The text of the calling thread's last socket failure; read it right after the failed call.
std::string last_socket_error_text();

} // namespace os
