// The reading rule, a template so tests can feed it chunk by chunk.
#pragma once

#include "http_response.h"
#include "os/utf8.h"

namespace hook {

// read_some(char* buffer, size_t capacity) returns the bytes read, 0 at the end of the stream
// and a negative value on a failed read (a time-out included).
template <class ReadSome> ReadAnswer read_answer(ReadSome&& read_some, std::size_t max_bytes) {
  ReadAnswer out;
  std::string& received = out.bytes;
  received.reserve(4096);
  char chunk[4096];
  bool head_seen = false;
  std::size_t head_end = 0;
  std::optional<std::uint64_t> announced;
  for (;;) {
    const long n = read_some(chunk, sizeof chunk);
    if (n <= 0) break;
    if (received.size() + static_cast<std::size_t>(n) > max_bytes) {
      out.too_large = true;
      return out;
    }
    // Only the new bytes and the three before them can complete the CR LF CR LF.
    const std::size_t search_from = received.size() >= 3 ? received.size() - 3 : 0;
    received.append(chunk, static_cast<std::size_t>(n));
    if (!head_seen) {
      if (received.size() < 4) continue;
      const std::size_t at = received.find("\r\n\r\n", search_from);
      if (at == std::string::npos) continue;
      head_seen = true;
      head_end = at;
      announced = content_length(os::decode_utf8_lossy(std::string_view(received).substr(0, at)));
    }
    if (announced && received.size() - head_end - 4 >= *announced) {
      received.resize(head_end + 4 + static_cast<std::size_t>(*announced));
      return out;
    }
  }
  if (head_seen && announced && received.size() - head_end - 4 < *announced)
    out.body_complete = false;
  return out;
}

} // namespace hook
