// Replies and events as JSON text that can always be written: bad UTF-8 becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "os/utf8.h"

namespace shell::detail {

// Compact JSON; never throws for text that is not UTF-8.
inline std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The bytes with every ill-formed sequence replaced by U+FFFD.
inline std::string valid_utf8(std::string text) {
  if (os::detail::is_valid_utf8(text)) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    bool complete = false;
    const std::size_t n = os::detail::utf8_sequence(text, i, &complete);
    if (complete)
      out.append(text, i, n);
    else
      out += "\xEF\xBF\xBD";
    i += n;
  }
  return out;
}

} // namespace shell::detail
