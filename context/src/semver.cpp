// The strict semantic-version parse.
#include "context/semver.h"

#include <charconv>
#include <limits>

namespace context {
namespace {

// Turns version text into three numbers and two optional suffixes, or into nothing when any part
// breaks the rules. parse_semver cuts the suffixes off first and checks them with
// valid_identifiers, then reads the core through parse_number. The character tests are plain ASCII
// ranges, so the locale plays no part.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// "0" passes and "01" does not. After the digit check only overflow can still fail:
// 18446744073709551616 is one too large and gives nothing.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  for (char c : text)
    if (!is_digit(c)) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers, none empty; numeric ones of a pre-release have no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Catches "a..b" and also "a.", where start has reached the end of the text.
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
      numeric = numeric && is_digit(c);
    }
    // "01" is refused in a pre-release but accepted as build metadata; "0a" passes in both.
    if (numeric_rule && numeric && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

} // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The plus is cut first because build metadata may contain hyphens: "1.2.3+a-b" has no
  // pre-release.
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::nullopt;
    version.build_metadata = build;
    text = text.substr(0, plus);
  }
  if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    std::string_view pre = text.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    version.pre_release = pre;
    text = text.substr(0, dash);
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    bool last = i == 2;
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    auto number = parse_number(last ? text : text.substr(0, dot));
    if (!number) return std::nullopt;
    *fields[i] = *number;
    if (!last) text = text.substr(dot + 1);
  }
  return version;
}

} // namespace context
