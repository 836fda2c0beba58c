// The health probe's reading of its one 64-byte read.
#include "daemon_link/daemon_client.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct HealthCase {
  const char* name;
  std::string first_read;
  bool ok;
};

// Named in the test list by its case, not by a dump of its bytes.
void PrintTo(const HealthCase& c, std::ostream* os) {
  *os << c.name;
}

const HealthCase HEALTH_CASES[] = {
    {"no_reason_phrase", "HTTP/1.1 200\r\n", false},
    {"reason_phrase", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n", true},
    {"unavailable", "HTTP/1.1 503 Service Unavailable\r\n", false},
    {"unauthorized", "HTTP/1.1 401 Unauthorized\r\n", false},
    {"invalid_bytes_before", "\xFF\xFE 200 OK", true},
    {"code_2000", "HTTP/1.1 2000 OK", false},
    {"empty", "", false},
};

class HealthReply : public testing::TestWithParam<HealthCase> {};

TEST_P(HealthReply, NeedsBlank200Blank) {
  EXPECT_EQ(tray::health_reply_ok(GetParam().first_read), GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, HealthReply, testing::ValuesIn(HEALTH_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
