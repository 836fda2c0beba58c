// The daemon's pipe and loopback TCP, one new connection per exchange.
#include "transport.h"

#include "input_limits.h"
#include "os/net.h"
#include "signed_request.h"

namespace hook {
namespace {

// Delivers one signed request and reports how far it got. The pipe goes first when the config
// names one; TCP follows if the pipe cannot be opened, did not take the whole request, or gave no
// usable answer while redelivery is allowed. Each attempt builds its own request, so a second
// sending reads the clock again.
constexpr std::uint32_t CONNECT_TIMEOUT_MS = 800;
constexpr std::uint32_t SEND_TIMEOUT_MS = 1500;

std::uint32_t clamp_u32(std::uint64_t v) {
  // Saturates because a plain cast would wrap: 4294967296 would become 0.
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

SendResult send_and_read(os::Connection& connection, const std::string& request) {
  SendResult result;
  if (!connection.write_all(request.data(), request.size())) return result; // not_delivered
  ReadAnswer answer = read_answer(
      [&](char* buffer, std::size_t capacity) -> long {
        const auto r = connection.read_some(buffer, capacity);
        // Folds the read's result into one number for read_answer: a byte count for data, 0 for
        // the end of the stream, -1 for a failure.
        return r.end == os::Connection::ReadEnd::data            ? static_cast<long>(r.bytes)
               : r.end == os::Connection::ReadEnd::end_of_stream ? 0
                                                                 : -1;
      },
      MAX_INPUT_BYTES);
  if (answer.too_large) {
    result.outcome = SendResult::too_large;
    return result;
  }
  auto parsed = parse_http_response(answer.bytes);
  if (!parsed) {
    result.outcome = SendResult::no_answer;
    return result;
  }
  result.outcome = SendResult::answered;
  result.response = std::move(*parsed);
  result.body_complete = answer.body_complete;
  return result;
}

} // namespace

SendResult send_hook_request(const DaemonConfig& config, std::string_view path,
                             std::string_view body, std::uint64_t read_timeout_ms,
                             Redelivery redelivery) {
  const std::uint32_t read_ms = clamp_u32(read_timeout_ms);
  if (config.pipe_path) {
    // The pipe is a silent first choice, bounded like the TCP receive.
    if (auto pipe = os::connect_local_pipe(*config.pipe_path, read_ms)) {
      SendResult r = send_and_read(*pipe, build_signed_request(config, path, body));
      if (r.outcome == SendResult::answered && r.response.status != 0) return r;
      if (r.outcome == SendResult::too_large) return r;
      // The pipe took the whole request, so the daemon may have acted on it. An answer with status
      // 0 is reported as no_answer too, so the caller sees one outcome for both.
      if (r.outcome != SendResult::not_delivered && redelivery == Redelivery::forbidden) {
        r.outcome = SendResult::no_answer;
        return r;
      }
    }
  }
  auto tcp = os::connect_loopback(config.port, CONNECT_TIMEOUT_MS, read_ms, SEND_TIMEOUT_MS);
  if (!tcp) return {};
  return send_and_read(tcp.value(), build_signed_request(config, path, body));
}

} // namespace hook
