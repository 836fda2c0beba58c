// Environment reads on POSIX: values are bytes, Unicode only when they are valid UTF-8.
#include "os/env.h"

#include <cstdlib>

#include "os/utf8.h"

namespace os {

EnvValue env_read(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return {};
  std::string_view v(raw);
  if (!is_valid_utf8(v)) return {EnvValue::invalid, {}};
  return {EnvValue::text, std::string(v)};
}

} // namespace os
