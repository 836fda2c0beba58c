// Unicode white space, trimming and ASCII case folding: both programs' text helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "common/text.h"

namespace {

// The 25 White_Space code points, listed apart from the code under test.
constexpr char32_t WHITE_SPACE[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                    0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                    0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                    0x2029, 0x202F, 0x205F, 0x3000};

// Encodes by hand: a lead byte that marks the length, then six bits per continuation byte. U+0085
// becomes C2 85 and U+3000 becomes E3 80 80. There is no check for surrogates or for values above
// 0x10FFFF, so callers must keep those out.
std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return s;
}

// Supplies the suffix of a parameterized test's name. googletest requires these names to be unique
// within the suite and free of spaces and punctuation.
template <class Case> std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

bool listed(char32_t c) {
  return std::find(std::begin(WHITE_SPACE), std::end(WHITE_SPACE), c) != std::end(WHITE_SPACE);
}

TEST(WhiteSpace, ExactlyTheTwentyFiveCodePointsAreTrimmedOverAllOfUnicode) {
  int trimmed = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form, so they are left out of the
    // sweep.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string w = utf8(c);
    // Two copies in front and one behind make the trimming repeat and keep the two counts apart:
    // for U+3000 the leading count is 6 bytes and the trailing count is 3.
    const std::string text = w + w + "x" + w;
    const bool expect = listed(c);
    // Checked without a macro per code point, so the full range stays quick.
    const bool ok = common::is_unicode_space(c) == expect &&
                    common::trim(text) == (expect ? "x" : text) &&
                    common::leading_space_bytes(text) == (expect ? 2 * w.size() : 0) &&
                    common::trailing_space_bytes(text) == (expect ? w.size() : 0);
    ASSERT_TRUE(ok) << "U+" << std::hex << static_cast<unsigned>(c);
    // Adds 0 or 1. A duplicate in WHITE_SPACE would leave the total below 25, so this also checks
    // the list itself.
    trimmed += expect;
  }
  EXPECT_EQ(trimmed, 25);
}

struct TrimCase {
  const char* name;
  std::string in;
  std::string out;
};

// Some literals are split because a hex escape takes in every hex digit after it: "\x80c" would be
// read as one escape. The broken-sequence cases require whole encodings: U+00A0 is C2 A0, so a
// lone A0 byte must stay. U+200B and U+FEFF stay too, as they lack the White_Space property.
const TrimCase TRIM_CASES[] = {
    {"empty", "", ""},
    {"only_space", " \t\r\n\v\f", ""},
    {"inner_space_stays",
     "  a b\xE3\x80\x80"
     "c  ",
     "a b\xE3\x80\x80"
     "c"},
    {"no_break_and_ideographic",
     "\xC2\xA0"
     "v\xE3\x80\x80",
     "v"},
    {"mixed_run", "\xE2\x80\xA8 \xC2\x85\xE2\x81\x9Fv\xE2\x80\xAF\xE1\x9A\x80", "v"},
    {"lone_a0_byte_is_no_space", "\xA0v\xA0", "\xA0v\xA0"},
    {"truncated_sequence_is_no_space", "\xE3\x80v\xE3\x80", "\xE3\x80v\xE3\x80"},
    {"space_before_broken_tail", " v\xC2", "v\xC2"},
    {"continuation_before_space", "v\x80 ", "v\x80"},
    {"zero_width_space_stays", "\xE2\x80\x8Bv\xEF\xBB\xBF", "\xE2\x80\x8Bv\xEF\xBB\xBF"},
    {"info_separators_stay", "\x1C\x1Dv\x1E\x1F", "\x1C\x1Dv\x1E\x1F"},
};

// googletest finds this overload through the namespace of TrimCase and prints the case name in
// failure messages instead of the raw struct.
void PrintTo(const TrimCase& c, std::ostream* os) {
  *os << c.name;
}

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, RemovesWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(common::trim(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trim, ::testing::ValuesIn(TRIM_CASES), case_name<TrimCase>);

TEST(EqualsIgnoreAsciiCase, FoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // "[" and "{" (0x5B, 0x7B) differ only in bit 0x20, just as "A" and "a" do, and so do "@" and
  // "`". They lie right beside the letter ranges, so folding by that bit without a range check
  // would wrongly match them. The C3 89 and C3 A9 pair is an accented letter in both cases, which
  // must stay distinct.
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"X-ZOK-EXIT-CODE", "x-zok-exit-code", true},
      {"content-length", "content-lengt", false},
      {"content-lengthx", "content-length", false},
      {"\xC3\x89", "\xC3\xA9", false},
      {"[", "{", false},
      {"@", "`", false},
      {"", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(common::equals_ignore_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

} // namespace
