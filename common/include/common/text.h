// Text helpers of both programs: Unicode white space, trimming and ASCII case folding. The UTF-8
// check and repair are os/utf8.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// The 25 code points of the Unicode White_Space property.
constexpr bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length in bytes of the white space at the start (or end) of s. Bytes that are not UTF-8
// are never white space.
std::size_t leading_space_bytes(std::string_view s);
std::size_t trailing_space_bytes(std::string_view s);

std::string_view trim(std::string_view s);

bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

} // namespace common
