// The signed request: its head line by line, with ts, nonce and signature recomputed by libcrypto.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "os/clock.h"
#include "signed_request.h"

namespace {

// Requests from hook::build_signed_request_at are compared byte for byte with ones assembled here,
// using libcrypto for the hashes and a given clock reading and process id. The clock, in 100-ns
// ticks, yields the time stamp; clock, process id and body size yield the nonce; and method, path,
// stamp, nonce and body hash yield the signature, so these must be computed in that order. Further
// tests cover clocks before 1970, a change of one tick, and the live builder that reads the clock
// itself.
__extension__ typedef unsigned __int128 u128;

constexpr std::int64_t EPOCH_FILETIME = 116444736000000000LL; // 1970-01-01 in 100-ns ticks

std::string dec(u128 v) {
  std::string s;
  // The loop runs at least once so that 0 becomes "0" and not an empty string. The digits come out
  // lowest first, hence the insertion at the front.
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

std::string hex(const unsigned char* b, std::size_t n) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", b[i]);
    out += two;
  }
  return out;
}

// n counts digest bytes, not characters: 12 keeps the first 24 hex digits. It must not exceed 32.
std::string sha256_hex(const std::string& m, std::size_t n = 32) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(m.data()), m.size(), out);
  return hex(out, n);
}

std::string hmac_hex(const std::string& key, const std::string& m) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(m.data()), m.size(), out, &len);
  return hex(out, len);
}

// The request as an independent builder would write it for this clock reading.
struct Oracle {
  // All four are finished text; head includes the closing blank line but not the body.
  std::string ts, nonce, signature, head;
};

Oracle expected_request(const hook::DaemonConfig& config, const std::string& path,
                        const std::string& body, std::int64_t filetime, std::uint32_t pid) {
  // 100-ns ticks after 1970, or none before it.
  const u128 ticks = filetime < EPOCH_FILETIME ? 0 : static_cast<u128>(filetime - EPOCH_FILETIME);
  Oracle o;
  // 10000 ticks make a millisecond, and the division drops any unfinished one.
  o.ts = dec(ticks / 10000);
  // Needs 128 bits: for the largest clock reading the nanoseconds come to about 9.2e20, beyond the
  // 64-bit limit of about 1.8e19.
  const std::string ns = dec(ticks * 100);
  o.nonce = sha256_hex(ns + ":" + dec(pid) + ":" + dec(body.size()) + ":" + o.ts, 12);
  // Five parts joined by line feeds with none at the end. The body enters as its full 64-digit
  // hash, so body bytes cannot blur the borders between the parts.
  o.signature = hmac_hex(config.token,
                         "POST\n" + path + "\n" + o.ts + "\n" + o.nonce + "\n" + sha256_hex(body));
  // The header order is part of the check, and later tests pick lines by index: 3 is the time
  // stamp, 4 the nonce, 5 the signature and 7 the length.
  o.head = "POST " + path + " HTTP/1.1\r\n" + "Host: 127.0.0.1:" + dec(config.port) + "\r\n" +
           "Authorization: Bearer " + config.token + "\r\n" + "X-ZOK-Ts: " + o.ts + "\r\n" +
           "X-ZOK-Nonce: " + o.nonce + "\r\n" + "X-ZOK-Sig: " + o.signature + "\r\n" +
           "Content-Type: application/json\r\n" + "Content-Length: " + dec(body.size()) + "\r\n" +
           "Connection: close\r\n\r\n";
  return o;
}

std::vector<std::string> head_lines(const std::string& request) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = request.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(request.substr(at, end - at));
    at = end + 2;
    // The blank line is kept as the last entry and ends the split, so a CRLF inside the body is
    // never taken for a header line.
    if (lines.back().empty()) break;
  }
  return lines;
}

struct RequestCase {
  const char* name;
  std::string token;
  std::uint16_t port;
  std::string path;
  std::string body;
  std::int64_t filetime;
  std::uint32_t pid;
};

const std::string TOKEN = "0123456789abcdef0123";
constexpr std::int64_t NOW = 134100000000000000LL + 1234567; // a reading in 2025 with a fraction

// The clock rows surround 1970: every reading below it, negative ones included, counts as tick 0,
// 9999 ticks after it still give stamp 0, and 10000 give 1. Tokens of 64 and 65 bytes lie on both
// sides of SHA-256's block size, above which HMAC hashes the key first. One body holds a NUL and
// "\r\n\r\n", so its size must come from the string's length.
const RequestCase REQUEST_CASES[] = {
    {"pre_tool_event", TOKEN, 43110, "/hook/pre-tool", "{\"a\":1}", NOW, 4242},
    {"before_1970", TOKEN, 1, "/hook/stop", "{}", 1, 7},
    {"zero_clock", TOKEN, 1, "/hook/stop", "{}", 0, 7},
    {"negative_clock", TOKEN, 1, "/hook/stop", "{}", -5000000000LL, 7},
    {"last_tick_before_1970", TOKEN, 1, "/hook/stop", "{}", EPOCH_FILETIME - 1, 7},
    {"epoch", TOKEN, 1, "/hook/stop", "{}", EPOCH_FILETIME, 7},
    {"millisecond_not_yet_complete", TOKEN, 1, "/hook/stop", "{}", EPOCH_FILETIME + 9999, 7},
    {"first_millisecond", TOKEN, 1, "/hook/stop", "{}", EPOCH_FILETIME + 10000, 7},
    {"largest_clock", TOKEN, 65535, "/hook/stop", "{}", INT64_MAX, 4294967295u},
    {"token_64_bytes", std::string(64, 'k'), 80, "/hook/rtkrun", "{}", NOW, 1},
    {"token_65_bytes", std::string(65, 'k'), 80, "/hook/rtkrun", "{}", NOW, 1},
    {"token_200_bytes", std::string(200, 'z'), 80, "/hook/rtkrun", "{}", NOW, 1},
    {"non_ascii_token_and_path", "\xED\x86\xA0\xED\x81\xB0-0123456789", 80, "/hook/\xC3\xA9", "{}",
     NOW, 1},
    {"body_not_utf8", TOKEN, 80, "/hook/pre-tool", std::string("\xFF\x00\r\n\r\n\xC3", 7), NOW, 2},
    {"empty_body", TOKEN, 80, "/hook/pre-tool", "", NOW, 2},
    {"large_body", TOKEN, 80, "/hook/pre-tool", std::string(70000, 'b'), NOW, 2},
};

void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << c.name;
}

class SignedRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(SignedRequest, HeadLinesAndBodyMatchAnIndependentBuild) {
  const auto& c = GetParam();
  // The pipe name is set so that its appearance anywhere in the request would break the
  // comparison.
  const hook::DaemonConfig config{c.token, "ignored-pipe", c.port};
  const std::string request =
      hook::build_signed_request_at(config, c.path, c.body, c.filetime, c.pid);
  const Oracle want = expected_request(config, c.path, c.body, c.filetime, c.pid);

  const std::vector<std::string> got_lines = head_lines(request);
  const std::vector<std::string> want_lines = head_lines(want.head);
  // One request line, eight headers and the blank line.
  ASSERT_EQ(want_lines.size(), 10u);
  // Comes before the whole-text comparison so that a failure points to the differing line.
  EXPECT_EQ(got_lines, want_lines);
  EXPECT_EQ(request.size(), want.head.size() + c.body.size());
  EXPECT_EQ(request, want.head + c.body);
  EXPECT_EQ(want.nonce.size(), 24u);
  EXPECT_EQ(want.signature.size(), 64u);
}

std::string request_name(const ::testing::TestParamInfo<RequestCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, SignedRequest, ::testing::ValuesIn(REQUEST_CASES), request_name);

// Spells out the nonce's input by hand: nanoseconds 0, process id 3, body size 2 and stamp 0. This
// guards against a mistake shared with expected_request.
TEST(SignedRequest, ClockBefore1970SignsTimeStampZero) {
  const hook::DaemonConfig config{TOKEN, std::nullopt, 9};
  const std::string request = hook::build_signed_request_at(config, "/hook/stop", "{}", 12345, 3);
  EXPECT_NE(request.find("\r\nX-ZOK-Ts: 0\r\n"), std::string::npos);
  const std::string nonce = sha256_hex("0:3:2:0", 12);
  EXPECT_NE(request.find("\r\nX-ZOK-Nonce: " + nonce + "\r\n"), std::string::npos);
}

TEST(SignedRequest, SameReadingGivesSameNonceAndNewReadingChangesIt) {
  const hook::DaemonConfig config{TOKEN, std::nullopt, 9};
  const auto build = [&](std::int64_t t) {
    return hook::build_signed_request_at(config, "/p", "{}", t, 5);
  };
  EXPECT_EQ(build(NOW), build(NOW));
  const auto a = head_lines(build(NOW));
  // NOW lies 4567 ticks into its millisecond, so one more tick changes the nanoseconds in the
  // nonce but not the time stamp. The signature changes because it covers the nonce.
  const auto b = head_lines(build(NOW + 1)); // same millisecond, new reading
  EXPECT_EQ(a[3], b[3]);                     // X-ZOK-Ts
  EXPECT_NE(a[4], b[4]);                     // X-ZOK-Nonce
  EXPECT_NE(a[5], b[5]);                     // X-ZOK-Sig
  EXPECT_EQ(a[7], b[7]);                     // Content-Length
}

TEST(SignedRequest, LiveBuildStampsTheClockAndSignsItsOwnHeaders) {
  const hook::DaemonConfig config{TOKEN, std::nullopt, 9};
  // The readings before and after the build enclose the one it takes itself, so its stamp must lie
  // between them, both rounded down to milliseconds in the same way.
  const std::int64_t before = os::filetime_now();
  const std::string request = hook::build_signed_request(config, "/hook/stop", "{}");
  const std::int64_t after = os::filetime_now();
  const auto lines = head_lines(request);
  // Must stop the test on failure, since the lines are indexed below.
  ASSERT_EQ(lines.size(), 10u);
  const std::string ts = lines[3].substr(std::string("X-ZOK-Ts: ").size());
  const std::uint64_t ms = std::stoull(ts);
  EXPECT_GE(ms, static_cast<std::uint64_t>(before - EPOCH_FILETIME) / 10000);
  EXPECT_LE(ms, static_cast<std::uint64_t>(after - EPOCH_FILETIME) / 10000);
  // Taken from the request instead of recomputed, because the exact clock reading behind it is
  // unknown here; the signature must still match the stamp and nonce that were sent.
  const std::string nonce = lines[4].substr(std::string("X-ZOK-Nonce: ").size());
  EXPECT_EQ(lines[5], "X-ZOK-Sig: " + hmac_hex(TOKEN, "POST\n/hook/stop\n" + ts + "\n" + nonce +
                                                          "\n" + sha256_hex("{}")));
}

} // namespace
