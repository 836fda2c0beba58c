// SemVer: a semantic version and its strict parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace context {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;    // after "-", empty when absent
  std::string build_metadata; // after "+", empty when absent
  bool operator==(const SemVer&) const = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; numbers without leading zeros, identifiers of
// [0-9A-Za-z-] separated by ".", none empty. Anything else gives none.
std::optional<SemVer> parse_semver(std::string_view text);

} // namespace context
