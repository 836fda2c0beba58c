// The plan table's precedence, the credentials search and where the credentials file is read.
#include "daemon_link/plan.h"

#include <gtest/gtest.h>

#include <ostream>

#include "test_support.h"

namespace {

// C3 97 is the multiplication sign in UTF-8. The space after it also ends the hex escape, which
// would otherwise take in any hex digits that follow.
const std::string MAX_20X = "Claude Max 20\xC3\x97 ($200)";
const std::string MAX_5X = "Claude Max 5\xC3\x97 ($100)";
const std::string PRO = "Claude Pro ($20)";

// Turns the price in a table row into the whole record, so each comparison checks price and label
// together. A price of 0, like any price not listed, gives the default DetectedPlan, which stands
// for no plan found.
tray::DetectedPlan expected(std::uint32_t usd) {
  if (usd == 200) return {200, MAX_20X};
  if (usd == 100) return {100, MAX_5X};
  if (usd == 20) return {20, PRO};
  return {};
}

struct RowCase {
  const char* name;
  const char* tier;
  const char* subscription;
  std::uint32_t usd;
};

// Named in the test list by its case, not by a dump of its bytes.
void PrintTo(const RowCase& c, std::ostream* os) {
  *os << c.name;
}

// A 20x mark in either field comes first, then 5x, then max, then pro. So subscription "max" gives
// 200 with tier "20x", but 100 with tier "pro". The tier only has to contain "max" or "pro", while
// the subscription must equal it: "maxed" as a tier gives 100, but "maximum" as a subscription
// gives 0.
const RowCase ROW_CASES[] = {
    {"tier_max_20x", "default_claude_max_20x", "", 200},
    {"sub_max_20x", "", "max_20x", 200},
    {"tier_20x", "x20x", "", 200},
    {"sub_20x", "", "team20x", 200},
    {"tier_max_5x", "default_claude_max_5x", "", 100},
    {"sub_max_5x", "", "max_5x", 100},
    {"tier_5x", "t5x", "", 100},
    {"sub_5x", "", "s5x", 100},
    {"sub_equals_max", "", "max", 100},
    {"sub_contains_max_only", "", "maximum", 0},
    {"tier_contains_max", "maxed", "", 100},
    {"sub_equals_pro", "", "pro", 20},
    {"sub_contains_pro_only", "", "professional", 0},
    {"tier_contains_pro", "pro_tier", "", 20},
    {"max_with_20x_tier", "20x", "max", 200},
    {"max_before_pro_tier", "pro", "max", 100},
    {"pro_with_empty_tier", "", "pro", 20},
    {"nothing", "", "", 0},
};

class PlanTable : public testing::TestWithParam<RowCase> {};

TEST_P(PlanTable, FirstMatchingRowWins) {
  EXPECT_EQ(tray::plan_for(GetParam().tier, GetParam().subscription), expected(GetParam().usd));
}

INSTANTIATE_TEST_SUITE_P(Rows, PlanTable, testing::ValuesIn(ROW_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

struct DocCase {
  const char* name;
  const char* text;
  std::uint32_t usd;
};

// Named in the test list by its case, not by a dump of its bytes.
void PrintTo(const DocCase& c, std::ostream* os) {
  *os << c.name;
}

// A string at the top level wins; failing that, the objects directly below it are searched in byte
// order of their keys, not in the order written. "B" is 0x42 and "a" is 0x61, so B's max_20x is
// found before a's max_5x. A value that is not a string is passed over and the search goes on.
// Text that does not parse as one complete document gives no plan.
const DocCase DOC_CASES[] = {
    {"capital_max", R"({"subscriptionType":"MAX"})", 100},
    {"nested_oauth",
     R"({"claudeAiOauth":{"subscriptionType":"max","rateLimitTier":"default_claude_max_20x"}})",
     200},
    {"top_level_number_nested_string",
     R"({"subscriptionType":5,"nested":{"subscriptionType":"pro"}})", 20},
    {"top_level_wins", R"({"a":{"subscriptionType":"max"},"subscriptionType":"pro"})", 20},
    {"first_key_byte_order", R"({"b":{"rateLimitTier":"max_5x"},"a":{"rateLimitTier":"max_20x"}})",
     200},
    {"upper_case_key_first", R"({"a":{"rateLimitTier":"max_5x"},"B":{"rateLimitTier":"max_20x"}})",
     200},
    {"skips_member_without_string", R"({"a":{"rateLimitTier":1},"b":{"rateLimitTier":"pro"}})", 20},
    {"deeper_not_searched", R"({"a":{"b":{"subscriptionType":"pro"}}})", 0},
    {"arrays_not_searched", R"({"a":[{"subscriptionType":"pro"}]})", 0},
    {"top_level_not_object", R"("pro")", 0},
    {"malformed", R"({"subscriptionType":"pro")", 0},
    {"trailing_text", R"({"subscriptionType":"pro"} x)", 0},
    {"byte_order_mark", "\xEF\xBB\xBF{\"subscriptionType\":\"pro\"}", 0},
    {"white_space_around", " \n{\"subscriptionType\":\"pro\"}\r\n", 20},
};

class PlanDocument : public testing::TestWithParam<DocCase> {};

TEST_P(PlanDocument, ReadsTierAndSubscription) {
  EXPECT_EQ(tray::plan_from_credentials(GetParam().text), expected(GetParam().usd));
}

INSTANTIATE_TEST_SUITE_P(Documents, PlanDocument, testing::ValuesIn(DOC_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FindJsonStringLower, LowersOnlyAsciiLetters) {
  const auto doc = nlohmann::json::parse(R"({"k":"\u00C4BC-Max_20X"})");
  // The expected bytes are Ä, still a capital, since only A to Z are lowered. The literal is split
  // because "b" and "c" are hex digits and would be read as part of the \x84 escape.
  EXPECT_EQ(tray::find_json_string_lower(doc, "k"), "\xC3\x84"
                                                    "bc-max_20x");
  EXPECT_EQ(tray::find_json_string_lower(doc, "missing"), "");
  // The key is present inside the array's element, but a document that is not an object gives the
  // empty string, the same result as a missing key.
  EXPECT_EQ(tray::find_json_string_lower(nlohmann::json::array({doc}), "k"), "");
}

TEST(DefaultPlanLabel, IsProLabel) {
  EXPECT_EQ(tray::default_plan_label(), PRO);
}

TEST(DetectPlan, UserProfileComesBeforeHome) {
  zok_test::ScratchDir with_file, without_file;
  with_file.write(".claude/.credentials.json", R"({"claudeAiOauth":{"subscriptionType":"pro"}})");
  {
    // The folder named here exists but has no credentials file. Once USERPROFILE is set it settles
    // where to look, even when nothing is found there.
    zok_test::ScopedEnv profile("USERPROFILE", without_file.path());
    zok_test::ScopedEnv home("HOME", with_file.path());
    EXPECT_EQ(tray::detect_plan(), expected(0)); // HOME is not tried
  }
  {
    zok_test::ScopedEnv profile("USERPROFILE", std::nullopt);
    zok_test::ScopedEnv home("HOME", with_file.path());
    EXPECT_EQ(tray::detect_plan(), expected(20));
  }
  {
    // With neither variable there is no folder to look in, and the result is the empty plan rather
    // than an error.
    zok_test::ScopedEnv profile("USERPROFILE", std::nullopt);
    zok_test::ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(tray::detect_plan(), expected(0));
  }
}

} // namespace
