// One exchange with the daemon: its pipe first when it has one, then loopback TCP.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "daemon_config.h"
#include "http_response.h"

namespace hook {

struct SendResult {
  enum Outcome {
    answered,      // response holds the daemon's answer
    not_delivered, // no channel took the whole request
    no_answer,     // a channel took the whole request, but no usable answer came
    too_large,     // the answer outgrew the input bound
  } outcome = not_delivered;
  HookResponse response;
  bool body_complete = true; // false when the body is shorter than its Content-Length
};

// Whether a request a channel took may be sent again over TCP after an unusable pipe answer.
enum class Redelivery { allowed, forbidden };

SendResult send_hook_request(const DaemonConfig& config, std::string_view path,
                             std::string_view body, std::uint64_t read_timeout_ms,
                             Redelivery redelivery = Redelivery::allowed);

// The reading rule of both channels: read 4096-byte chunks until the stream ends, a read
// fails, or the body announced by the head's Content-Length is complete.
struct ReadAnswer {
  std::string bytes;
  bool too_large = false;
  bool body_complete = true;
};
template <class ReadSome> ReadAnswer read_answer(ReadSome&& read_some, std::size_t max_bytes);

} // namespace hook

#include "transport_read.inl"
