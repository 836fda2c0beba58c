// Environment reads on Windows: UTF-16 values, unset told from empty and from not-Unicode.
#include "os/env.h"

#include "win.h"

namespace os {

EnvValue env_read(const char* name) {
  const auto wide_name = win::to_wide(name);
  if (!wide_name) return {};
  std::wstring buf(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n =
        ::GetEnvironmentVariableW(wide_name->c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_ENVVAR_NOT_FOUND) return {};
      // WORKAROUND: 0 is also the length of an empty value; only the cleared last error tells
      // that apart from a failure.
      if (err == ERROR_SUCCESS) return {EnvValue::text, {}};
      return {EnvValue::invalid, {}};
    }
    // Too small: n is the size needed, the terminator included. The value may grow meanwhile.
    if (n >= buf.size()) {
      buf.resize(n);
      continue;
    }
    buf.resize(n);
    auto value = win::from_wide(buf);
    if (!value) return {EnvValue::invalid, {}};
    return {EnvValue::text, std::move(*value)};
  }
}

} // namespace os
