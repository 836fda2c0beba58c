// The rule that tells Node.js 22 or later from the text of "node -v".
#include "daemon_link/node_probe.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct VersionCase {
  const char* name;
  const char* version;
  bool ok;
};

// Named in the test list by its case, not by a dump of its bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << c.name;
}

const VersionCase VERSION_CASES[] = {
    {"v22_0_0", "v22.0.0", true},
    {"v21_9_0", "v21.9.0", false},
    {"no_dot", "v22", false},
    {"capital_v", "V22.1.0", false},
    {"plus", "v+24.1.0", true},
    {"two_plus", "v++24.1.0", false},
    {"dot_after_v", "v.22", false},
    {"minus", "v-22.1", false},
    {"leading_zero", "v022.1", true},
    {"blank_inside", "v 22.1", false},
    {"u32_max", "v4294967295.0", true},
    {"above_u32", "v4294967296.0", false},
    {"anything_after_dot", "v22.x", true},
    {"empty", "", false},
};

class NodeVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(NodeVersion, FollowsTheMajorRule) {
  EXPECT_EQ(tray::node_version_ok(GetParam().version), GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(Cases, NodeVersion, testing::ValuesIn(VERSION_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
