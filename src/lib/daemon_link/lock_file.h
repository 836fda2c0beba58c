// The daemon's lock file as the tray reads it; where it lies is common/lock_path.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tray {

struct LockFile {
  std::uint16_t port = 0; // never 0 in a record that was read
  std::string token;      // at least 16 bytes, no control characters
  bool operator==(const LockFile&) const = default;
};

// Strict JSON: one object, white space around it only, "port" an integer 1..65535 and "token" a
// string of 16 bytes or more, each exactly once; other keys skipped.
std::optional<LockFile> parse_lock_file(std::string_view text);

// Read afresh at every call; a missing, unreadable or invalid file gives none.
std::optional<LockFile> read_lock_file(const std::string& path);

} // namespace tray
