// The daemon's answer: status, the optional "x-zok-exit-code" and the body bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hook {

struct HookResponse {
  std::uint16_t status = 0; // 0: no valid status code
  std::optional<std::int32_t> exit_code;
  std::string body;
};

// None ("no header") when the answer holds no CR LF CR LF.
std::optional<HookResponse> parse_http_response(std::string_view raw);

// The first "Content-Length" line of a decoded head decides; absent when it is no number.
std::optional<std::uint64_t> content_length(std::string_view head);

} // namespace hook
