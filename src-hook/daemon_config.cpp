// Endpoint discovery: ZOK_DAEMON_PORT/TOKEN/PIPE, else a text search of "daemon.lock".
#include "daemon_config.h"

#include "common/lock_path.h"
#include "common/text.h"
#include "input_limits.h"
#include "json_field.h"
#include "os/env.h"
#include "os/fs.h"
#include "os/utf8.h"

namespace hook {
namespace {

// Finds the daemon's port, token and optional pipe. The environment is tried first and must give
// both a valid port and a long enough token; otherwise the lock file supplies the whole
// configuration, and the two sources are never mixed. Both paths turn digits into a port with the
// same helper and apply this minimum, counted in bytes.
constexpr std::size_t MIN_TOKEN_BYTES = 16;

// Expects digits only, which both callers ensure with take_ascii_digits. It lets 0 through, so the
// callers refuse that themselves.
std::optional<std::uint16_t> digits_to_port(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps value from overflowing however long the input is: 65535
    // passes, while 65536 fails at its last digit.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<DaemonConfig> from_environment() {
  const os::EnvValue port_var = os::env_read("ZOK_DAEMON_PORT");
  const os::EnvValue token_var = os::env_read("ZOK_DAEMON_TOKEN");
  if (port_var.state != os::EnvValue::text || token_var.state != os::EnvValue::text)
    return std::nullopt;
  const auto port = parse_decimal_port(common::trim(port_var.value));
  if (!port || *port == 0) return std::nullopt;
  const std::string_view token = common::trim(token_var.value);
  if (token.size() < MIN_TOKEN_BYTES) return std::nullopt;

  DaemonConfig config{std::string(token), std::nullopt, *port};
  const os::EnvValue pipe_var = os::env_read("ZOK_DAEMON_PIPE");
  // An unset or blank pipe does not spoil the configuration; it only leaves pipe_path empty.
  if (pipe_var.state == os::EnvValue::text) {
    const std::string_view pipe = common::trim(pipe_var.value);
    if (!pipe.empty()) config.pipe_path = std::string(pipe);
  }
  return config;
}

} // namespace

std::string_view take_ascii_digits(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9')
    ++n;
  return s.substr(0, n);
}

std::optional<std::uint16_t> parse_decimal_port(std::string_view s) {
  // "+8080" gives 8080. A lone "+" leaves an empty text, which digits_to_port refuses, and in
  // "++1" the second sign fails the digit check.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (take_ascii_digits(s).size() != s.size()) return std::nullopt;
  return digits_to_port(s);
}

std::optional<DaemonConfig> daemon_config_from_lock_text(std::string_view text) {
  if (!os::is_valid_utf8(text)) return std::nullopt;
  const std::size_t key = text.find("\"port\"");
  if (key == std::string_view::npos) return std::nullopt;
  // The 6 skips the key with its two quotes.
  const std::size_t colon = text.find(':', key + 6);
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  rest.remove_prefix(common::leading_space_bytes(rest));
  // Reading stops at the first byte that is no digit, so "8080," gives 8080, while a quoted or
  // negative number yields no digits and thus no port.
  const auto port = digits_to_port(take_ascii_digits(rest));
  if (!port) return std::nullopt;

  auto token = json_string_field(text, "token");
  if (!token) return std::nullopt;
  auto pipe = json_string_field(text, "pipePath");
  if (pipe && pipe->empty()) pipe.reset();
  if (*port == 0 || token->size() < MIN_TOKEN_BYTES) return std::nullopt;
  return DaemonConfig{std::move(*token), std::move(pipe), *port};
}

std::optional<DaemonConfig> load_daemon_config() {
  if (auto env = from_environment()) return env;
  const auto path = common::daemon_lock_path();
  if (!path) return std::nullopt;
  const auto text = os::read_file(*path, MAX_INPUT_BYTES);
  if (!text) return std::nullopt;
  return daemon_config_from_lock_text(*text);
}

} // namespace hook
