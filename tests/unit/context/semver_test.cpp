// The semantic-version parse.
#include <gtest/gtest.h>

#include "context/semver.h"

namespace {

TEST(SemVer, ParsesValidVersions) {
  struct Case {
    const char* text;
    context::SemVer version;
  };
  // The hyphen in "0.x-y" belongs to the pre-release, so only the first hyphen separates. Build
  // metadata may keep leading zeros, as in "007".
  const Case cases[] = {
      {"2.0.0", {2, 0, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.2.3-alpha.1", {1, 2, 3, "alpha.1", ""}},
      {"1.2.3-0.x-y", {1, 2, 3, "0.x-y", ""}},
      {"1.2.3+build.007", {1, 2, 3, "", "build.007"}},
      {"1.2.3-rc.2+exp.sha.5114f85", {1, 2, 3, "rc.2", "exp.sha.5114f85"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = context::parse_semver(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.version);
  }
}

TEST(SemVer, RefusesInvalidVersions) {
  // Numeric parts refuse leading zeros, in the pre-release too ("2.0.0-01"). The twenty nines
  // exceed a 64-bit integer and must be refused rather than wrapped.
  for (const char* text : {"", "2", "2.0", "2.0.0.0", "02.0.0", "2.00.0", "2.0.0-", "2.0.0+",
                           "2.0.0-01", "2.0.0-a..b", "2.0.0-a b", "v2.0.0", " 2.0.0", "2.0.0 ",
                           "-1.0.0", "2.0.x", "99999999999999999999.0.0", "2..0", "2.0.0+a+b"}) {
    EXPECT_FALSE(context::parse_semver(text).has_value()) << '"' << text << '"';
  }
}

} // namespace
