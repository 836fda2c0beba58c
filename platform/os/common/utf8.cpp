// The lossy UTF-8 repair, the same on every platform.
#include "os/utf8.h"

namespace os {

std::string decode_utf8_lossy(std::string_view bytes) {
  // Nearly every text is well formed: one check and one copy, not a sequence-by-sequence build.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    bool complete = false;
    const std::size_t n = utf8_sequence(bytes, i, &complete);
    if (complete)
      out.append(bytes.substr(i, n));
    else
      out.append("\xEF\xBF\xBD");
    i += n;
  }
  return out;
}

} // namespace os
