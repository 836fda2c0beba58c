// Which event names the shell accepts.
#pragma once

#include <string_view>

namespace shell::detail {

// Letters, digits and "-", "/", ":", "_", as in "zok://mode"; never empty.
inline bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

} // namespace shell::detail
