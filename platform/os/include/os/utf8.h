// Strict UTF-8: the one check and the one repair of every layer, starting with the bytes the OS
// hands over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace os {
namespace detail {

// The sequence a lead byte starts: its length and the range allowed for the second byte, which
// excludes overlong forms, surrogates and values above U+10FFFF. Length 0: not a lead byte.
struct Utf8Lead {
  std::size_t length;
  unsigned char second_lo, second_hi;
};

constexpr Utf8Lead utf8_lead(unsigned char c) {
  if (c < 0x80) return {1, 0, 0};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

} // namespace detail

// How many bytes at s[i] could still belong to one sequence: the whole well-formed sequence, or
// the maximal ill-formed prefix (at least 1). *complete tells which.
constexpr std::size_t utf8_sequence(std::string_view s, std::size_t i, bool* complete) {
  const detail::Utf8Lead lead = detail::utf8_lead(static_cast<unsigned char>(s[i]));
  *complete = lead.length == 1;
  if (lead.length <= 1) return 1;
  std::size_t k = 1;
  while (k < lead.length && i + k < s.size()) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    const unsigned char lo = k == 1 ? lead.second_lo : 0x80;
    const unsigned char hi = k == 1 ? lead.second_hi : 0xBF;
    if (c < lo || c > hi) break;
    ++k;
  }
  *complete = k == lead.length;
  return k;
}

namespace detail {

// The length of s without a sequence that is incomplete only because s ends inside it. A stray
// byte or an ill-formed pair at the end stays: it was wrong whatever came after it.
constexpr std::size_t utf8_whole_prefix(std::string_view s) {
  // An incomplete sequence has at most 3 bytes, its lead byte among the last 3.
  for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    const std::size_t i = s.size() - back;
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) == 0x80) continue;
    bool complete = false;
    const std::size_t length = utf8_sequence(s, i, &complete);
    return utf8_lead(c).length > 1 && !complete && i + length == s.size() ? i : s.size();
  }
  return s.size();
}

} // namespace detail

constexpr bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    bool complete = false;
    i += utf8_sequence(s, i, &complete);
    if (!complete) return false;
  }
  return true;
}

// The bytes with every ill-formed sequence replaced by U+FFFD (one per maximal ill-formed part);
// well-formed text, ASCII bytes included, stays as it is.
std::string decode_utf8_lossy(std::string_view bytes);

} // namespace os
