// The daemon endpoint as the relay finds it: its environment, else the lock file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hook {

struct DaemonConfig {
  std::string token;                    // at least 16 bytes
  std::optional<std::string> pipe_path; // never empty when present
  std::uint16_t port = 0;               // never 0
};

std::optional<DaemonConfig> load_daemon_config();

// Parses a lock file's text; exposed for tests.
std::optional<DaemonConfig> daemon_config_from_lock_text(std::string_view text);

// The longest prefix made of the ASCII digits 0-9.
std::string_view take_ascii_digits(std::string_view s);

// Decimal port of the environment: one optional '+', ASCII digits, at most 65535.
std::optional<std::uint16_t> parse_decimal_port(std::string_view s);

} // namespace hook
