// Strict UTF-8: the validity check and lossy decoding.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "os/utf8.h"

namespace {

// Feeds byte strings to the lossy decoder and to the strict validity check. Each lossy row runs as
// a test of its own, named by case_name, so row names must be unique and hold only letters, digits
// and underscores. That test also passes the decoder's output to the validity check, which ties
// the two functions together. The validity rows run in a loop inside a single test.
template <class Case> std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Must stay above LOSSY_CASES, whose initializers concatenate it: globals in a file are
// initialized in order of definition.
const std::string FFFD = "\xEF\xBF\xBD";

struct LossyCase {
  const char* name;
  std::string in;
  std::string out;
};

// A cut-off sequence that began well gives one mark, so F1 80 80 becomes a single U+FFFD. In E0 80
// AF the second byte cannot follow E0, so each of the three bytes gets its own.
const LossyCase LOSSY_CASES[] = {
    {"valid_unchanged", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
    {"empty", "", ""},
    // The example of maximal subparts from the Unicode standard, chapter 3.
    {"maximal_subparts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     "a" + FFFD + FFFD + FFFD + "b" + FFFD + "c" + FFFD + FFFD + "d"},
    {"lone_ff", "\xFF", FFFD},
    {"overlong_two_bytes", "\xC0\xAF", FFFD + FFFD},
    {"overlong_three_bytes", "\xE0\x80\xAF", FFFD + FFFD + FFFD},
    {"surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD},
    {"above_10ffff", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
    {"truncated_four_at_end", "x\xF0\x9F\x98", "x" + FFFD},
    {"cr_lf_not_absorbed", "\xC3\r\n\xE2\x82\r\n", FFFD + "\r\n" + FFFD + "\r\n"},
    {"colon_and_digits_not_absorbed",
     "\xF0\x9F:5\xE2\x80"
     "7",
     FFFD + ":5" + FFFD + "7"},
    {"space_not_absorbed", "\xC2 \xC2", FFFD + " " + FFFD},
};

// GoogleTest finds this by argument type and prints the row's name instead of its raw bytes.
void PrintTo(const LossyCase& c, std::ostream* os) {
  *os << c.name;
}

class DecodeLossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(DecodeLossy, ReplacesEachMaximalSubpartAndKeepsAscii) {
  const std::string out = os::decode_utf8_lossy(GetParam().in);
  EXPECT_EQ(out, GetParam().out);
  EXPECT_TRUE(os::is_valid_utf8(out));
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeLossy, ::testing::ValuesIn(LOSSY_CASES),
                         case_name<LossyCase>);

struct Utf8Case {
  std::string in;
  bool valid;
};

TEST(IsValidUtf8, AcceptsWellFormedAndRejectsEachIllFormedKind) {
  // Several rows sit right at a limit: F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80
  // 80 is one past it. C1 BF and E0 9F BF are overlong forms of U+007F and U+07FF, and ED BF BF is
  // a surrogate.
  const Utf8Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xEF\xBB\xBF{}", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC3", false},
      {"\x80", false},
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},
      {"\xED\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"ok\xFE", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(os::is_valid_utf8(c.in), c.valid) << c.in;
}

} // namespace
