// Replies and events as JSON text that can always be written: bad UTF-8 becomes U+FFFD.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace shell::detail {

// Compact JSON; never throws for text that is not UTF-8.
inline std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace shell::detail
