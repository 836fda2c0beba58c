// Loopback connects and socket failures with the system's own error text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "os/net.h"

namespace os {

struct LoopbackConnect {
  std::optional<Connection> connection;
  std::string error; // the system's text when connection is empty
};

// As connect_loopback; a receive_ms or send_ms of 0 sets no bound.
LoopbackConnect connect_loopback_reporting(std::uint16_t port, std::uint32_t connect_ms,
                                           std::uint32_t receive_ms, std::uint32_t send_ms);

// The text of the calling thread's last socket failure; read it right after the failed call.
std::string last_socket_error_text();

} // namespace os
