// Text helpers over UTF-8.
#include "common/text.h"

#include "os/utf8.h"

namespace common {
namespace {

// Length of the well-formed sequence at s[i], or 0 when the bytes there are ill-formed.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  bool complete = false;
  // The length counts only if complete comes back true. Callers take 0 as the sign to stop.
  const std::size_t len = os::utf8_sequence(s, i, &complete);
  return complete ? len : 0;
}

// Expects a len from sequence_length that is not 0, as it checks nothing itself. The bytes E3 80
// 80 give (3 << 12) | 0 | 0 = 0x3000, a space.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  const auto b = [&](std::size_t k) {
    // Without the unsigned step, a negative char would spread its sign over the high bits.
    return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]));
  };
  switch (len) {
  case 1:
    return b(0);
  case 2:
    return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  case 3:
    return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  default:
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

} // namespace

std::size_t leading_space_bytes(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t len = sequence_length(s, i);
    if (len == 0 || !is_unicode_space(decode_at(s, i, len))) break;
    i += len;
  }
  return i;
}

std::size_t trailing_space_bytes(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Step back to the start of the last sequence (at most 3 continuation bytes).
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    const std::size_t len = sequence_length(s, start);
    // For a space followed by a stray 0x80, start reaches the space, but its length 1 is not the 2
    // bytes spanned, so nothing is trimmed. A length of 0 fails here too, before decoding.
    if (len != end - start || !is_unicode_space(decode_at(s, start, len))) break;
    end = start;
  }
  return s.size() - end;
}

std::string_view trim(std::string_view s) {
  // Blank text is emptied here, so the second call finds nothing left to remove. The result still
  // points into the caller's bytes.
  s.remove_prefix(leading_space_bytes(s));
  s.remove_suffix(trailing_space_bytes(s));
  return s;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

} // namespace common
