// Environment variables, telling unset from empty from not-Unicode.
#pragma once

#include <string>

namespace os {

struct EnvValue {
  enum State { unset, invalid, text } state = unset;
  std::string value; // UTF-8; meaningful only when state == text
};

// invalid: the value is not Unicode text (bytes that are not UTF-8, or an unpaired UTF-16
// surrogate on Windows).
EnvValue env_read(const char* name);

} // namespace os
