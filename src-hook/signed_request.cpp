// Request head, nonce and HMAC-SHA256 signature.
#include "signed_request.h"

#include <cstring>

#include "common/sha256.h"
#include "os/clock.h"

namespace hook {
namespace {

// Builds a complete POST request as one string from a single clock reading. The nonce is a hash
// over nanoseconds, process id, body length and milliseconds; the signature is an HMAC, keyed with
// the config's token, over method, path, timestamp, nonce and body digest. This constant is 1970
// counted in 100-ns ticks since 1601 and moves the clock reading to Unix time.
constexpr std::int64_t UNIX_EPOCH_AS_FILETIME = 116444736000000000LL;

// Nanoseconds since 1970 outgrow 64 bits for clocks past the year 2554.
__extension__ typedef unsigned __int128 u128;

// Plain decimal, no sign, no leading zeros.
std::string decimal(u128 v) {
  // The largest 128-bit value has 39 digits, so 40 bytes hold them all. Digits are written
  // backwards from the end, and the loop body runs once even for zero, giving "0".
  char buf[40];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  return std::string(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

} // namespace

std::string build_signed_request(const DaemonConfig& config, std::string_view path,
                                 std::string_view body) {
  return build_signed_request_at(config, path, body, os::filetime_now(), os::process_id());
}

std::string build_signed_request_at(const DaemonConfig& config, std::string_view path,
                                    std::string_view body, std::int64_t filetime,
                                    std::uint32_t pid) {
  std::uint64_t seconds = 0, nanos = 0;
  // A clock before 1970 leaves both parts at zero, which keeps the subtraction from wrapping in
  // the unsigned type.
  if (filetime >= UNIX_EPOCH_AS_FILETIME) {
    const auto d = static_cast<std::uint64_t>(filetime - UNIX_EPOCH_AS_FILETIME);
    seconds = d / 10000000u;
    // With d = 12345678, seconds is 1 and the remainder 2345678 becomes 234567800 ns; ts is then
    // "1234" and ns "1234567800".
    nanos = (d % 10000000u) * 100u;
  }
  const std::string ts = decimal(u128{seconds} * 1000u + nanos / 1000000u);
  const std::string ns = decimal(u128{seconds} * 1000000000u + nanos);
  const std::string length = decimal(body.size());

  std::string nonce_input;
  nonce_input.reserve(ns.size() + length.size() + ts.size() + 16);
  nonce_input.append(ns)
      .append(":")
      .append(decimal(pid))
      .append(":")
      .append(length)
      .append(":")
      .append(ts);
  const std::string nonce = common::hex_lower(common::sha256(nonce_input), 12);
  const std::string body_digest = common::hex_lower(common::sha256(body), 32);

  // The timestamp and nonce signed here must be the very strings sent in the headers below, or the
  // signature no longer matches the request.
  std::string to_sign;
  to_sign.reserve(5 + path.size() + ts.size() + nonce.size() + body_digest.size() + 4);
  to_sign.append("POST\n").append(path).append("\n").append(ts).append("\n").append(nonce);
  to_sign.append("\n").append(body_digest);
  const std::string signature = common::hex_lower(common::hmac_sha256(config.token, to_sign), 32);

  const std::string port = decimal(config.port);
  // These are views, so each string must outlive the copy loop; that is why port and length are
  // named variables and not temporaries in the list.
  const std::string_view parts[] = {"POST ",
                                    path,
                                    " HTTP/1.1\r\nHost: 127.0.0.1:",
                                    port,
                                    "\r\nAuthorization: Bearer ",
                                    config.token,
                                    "\r\nX-ZOK-Ts: ",
                                    ts,
                                    "\r\nX-ZOK-Nonce: ",
                                    nonce,
                                    "\r\nX-ZOK-Sig: ",
                                    signature,
                                    "\r\nContent-Type: application/json\r\nContent-Length: ",
                                    length,
                                    "\r\nConnection: close\r\n\r\n",
                                    body};
  std::size_t total = 0;
  for (const auto& p : parts)
    total += p.size();
  std::string request(total, '\0');
  char* out = request.data();
  for (const auto& p : parts) {
    std::memcpy(out, p.data(), p.size());
    out += p.size();
  }
  return request;
}

} // namespace hook
