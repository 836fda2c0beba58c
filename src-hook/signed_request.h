// The signed HTTP/1.1 request that carries one event or command to the daemon.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "daemon_config.h"

namespace hook {

// Reads the clock and the process id anew on every call.
std::string build_signed_request(const DaemonConfig& config, std::string_view path,
                                 std::string_view body);

// The same with the clock reading (100-ns ticks since 1601) and process id given.
std::string build_signed_request_at(const DaemonConfig& config, std::string_view path,
                                    std::string_view body, std::int64_t filetime,
                                    std::uint32_t pid);

} // namespace hook
