// Reading the daemon's answer: lines of the head, the status word and two headers.
#include "http_response.h"

#include "common/text.h"
#include "os/utf8.h"

namespace hook {
namespace {

// Calls f(line) for each line after the status line; returns the status line.
template <class F> std::string_view for_each_header_line(std::string_view head, F&& f) {
  std::string_view status_line;
  bool first = true;
  while (!head.empty()) {
    const std::size_t lf = head.find('\n');
    // Without a line feed, lf is npos and substr takes all that is left, so a last line without an
    // ending is still handled.
    std::string_view line = head.substr(0, lf);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      status_line = line;
      first = false;
    } else {
      f(line);
    }
    if (lf == std::string_view::npos) break;
    head.remove_prefix(lf + 1);
  }
  return status_line;
}

// Splits "name: value" and compares the trimmed name ignoring ASCII case.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  // Only the first colon splits the line, so the value may hold colons of its own.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  if (!common::equals_ignore_ascii_case(common::trim(line.substr(0, colon)), name))
    return std::nullopt;
  return common::trim(line.substr(colon + 1));
}

// Optional sign (as allowed), then one or more ASCII digits and nothing else.
template <class Wide> std::optional<Wide> parse_unsigned(std::string_view s, Wide max) {
  if (s.empty()) return std::nullopt;
  Wide v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<Wide>(c - '0');
    // Tested before multiplying, so v never passes max or wraps around. With max 65535 and v at
    // 6553, a next digit 5 gives a limit of 6553 and passes; a 6 gives 6552 and is refused.
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Takes the second word of the line: "HTTP/1.1 200 OK" gives 200. A missing word, one with other
// characters or a number above 65535 gives 0, so 0 means that no status could be read.
std::uint16_t parse_status(std::string_view status_line) {
  std::string_view rest = status_line;
  rest.remove_prefix(common::leading_space_bytes(rest));
  // Skip the first word, then the white space after it.
  std::size_t i = 0;
  while (i < rest.size() && common::leading_space_bytes(rest.substr(i)) == 0) {
    ++i;
  }
  rest.remove_prefix(i);
  rest.remove_prefix(common::leading_space_bytes(rest));
  std::size_t end = 0;
  while (end < rest.size() && common::leading_space_bytes(rest.substr(end)) == 0)
    ++end;
  std::string_view word = rest.substr(0, end);
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  return parse_unsigned<std::uint32_t>(word, 65535).value_or(0);
}

std::optional<std::int32_t> parse_exit_code(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // The limit depends on the sign because int32 reaches one further below zero: "-2147483648" is
  // accepted, "2147483648" is not. The negation is done in 64 bits, where it cannot overflow.
  const auto magnitude = parse_unsigned<std::uint64_t>(s, negative ? 2147483648ULL : 2147483647ULL);
  if (!magnitude) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*magnitude)
                                            : static_cast<std::int64_t>(*magnitude));
}

} // namespace

std::optional<HookResponse> parse_http_response(std::string_view raw) {
  // Without the blank line that closes the head there is no response at all, not a partial one.
  const std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  // The status line and the header lines are views into this string, so it must stay alive until
  // parse_status has run.
  const std::string head = os::decode_utf8_lossy(raw.substr(0, end));

  HookResponse response;
  const std::string_view status_line = for_each_header_line(head, [&](std::string_view line) {
    // Each matching header overwrites the one before, so the last wins, and a malformed last one
    // clears an earlier good value.
    if (const auto value = header_value(line, "x-zok-exit-code"))
      response.exit_code = parse_exit_code(*value);
  });
  response.status = parse_status(status_line);
  // The body is copied from the raw bytes after the four-byte separator, untouched by the UTF-8
  // decoding of the head.
  response.body.assign(raw.substr(end + 4));
  return response;
}

// Returns nothing both when the header is absent and when its value is no valid number; callers
// cannot tell the two apart.
std::optional<std::uint64_t> content_length(std::string_view head) {
  std::optional<std::uint64_t> result;
  bool decided = false;
  for_each_header_line(head, [&](std::string_view line) {
    if (decided) return;
    const auto value = header_value(line, "Content-Length");
    if (!value) return;
    // Set before the value is parsed, so the first Content-Length decides even when malformed:
    // "abc" followed by "12" gives no length.
    decided = true;
    std::string_view v = *value;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    // The limit is the largest 64-bit value; a longer number is refused instead of wrapping to a
    // small length.
    result = parse_unsigned<std::uint64_t>(v, ~std::uint64_t{0});
  });
  return result;
}

} // namespace hook
