// The daemon's answer: status word, "x-zok-exit-code", body bytes, and the head's Content-Length.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "http_response.h"

namespace {

// Two tables drive two parameterized suites: one hands a complete raw answer to
// hook::parse_http_response, the other hands only a head to hook::content_length. Each row carries
// a name, the input bytes and the expected result, and the name becomes both the test's suffix and
// its printed form. The suites share no changing state, so rows can be added or reordered freely
// as long as names stay unique within their table. The two header rules differ on purpose in the
// expectations: the last exit code line decides, but the first Content-Length line does.
struct ResponseCase {
  const char* name;
  std::string raw;
  // False means the parser must return no value because "\r\n\r\n" never occurs; the three fields
  // below are then not compared.
  bool has_head;
  // 0 is expected when the head is present but its second word is no number from 0 to 65535, so
  // "HTTP/1.1 200OK" gives 0 and not 200.
  std::uint16_t status;
  // nullopt covers both a missing header and one whose deciding value is invalid; a valid 0,
  // written "-0" in one row, stays distinct from it.
  std::optional<std::int32_t> exit_code;
  std::string body;
};

// Ends with one CRLF only, so a row that appends "\r\n" directly closes the head with no headers.
// It must stay above the table, whose initializers read it at start-up in order of definition.
const std::string OK = "HTTP/1.1 200 OK\r\n";

// Some literals are split after a hex escape because "\x80" followed by "201" would be read as one
// longer escape. The value 4294967496 is 2^32 + 200, so a parser that wrapped at 32 bits would
// wrongly report 200. The smallest exit code is written -2147483647 - 1 because 2147483648 does
// not fit in an int. Rows with a NUL byte pass an explicit length, since a plain literal would end
// at the NUL.
const ResponseCase RESPONSE_CASES[] = {
    {"status_only", "HTTP/1.1 200 OK\r\n\r\n", true, 200, std::nullopt, ""},
    {"with_body", OK + "Content-Length: 5\r\n\r\nhello", true, 200, std::nullopt, "hello"},
    {"shorter_than_four", "\r\n\r", false, 0, std::nullopt, ""},
    {"empty", "", false, 0, std::nullopt, ""},
    {"bare_lf_lf", "HTTP/1.1 200 OK\n\nbody", false, 0, std::nullopt, ""},
    {"exactly_crlfcrlf", "\r\n\r\n", true, 0, std::nullopt, ""},
    {"two_blanks", "HTTP/1.1  200 OK\r\n\r\n", true, 200, std::nullopt, ""},
    {"tab", "HTTP/1.1\t200\tOK\r\n\r\n", true, 200, std::nullopt, ""},
    {"unicode_space",
     "HTTP/1.1\xE3\x80\x80"
     "201\xC2\xA0OK\r\n\r\n",
     true, 201, std::nullopt, ""},
    {"leading_space", "  HTTP/1.1 204\r\n\r\n", true, 204, std::nullopt, ""},
    {"plus", "HTTP/1.1 +200 OK\r\n\r\n", true, 200, std::nullopt, ""},
    {"leading_zeros", "HTTP/1.1 00200 OK\r\n\r\n", true, 200, std::nullopt, ""},
    {"largest", "HTTP/1.1 65535\r\n\r\n", true, 65535, std::nullopt, ""},
    {"minus", "HTTP/1.1 -200 OK\r\n\r\n", true, 0, std::nullopt, ""},
    {"too_large", "HTTP/1.1 65536 OK\r\n\r\n", true, 0, std::nullopt, ""},
    {"far_too_large", "HTTP/1.1 4294967496 OK\r\n\r\n", true, 0, std::nullopt, ""},
    {"letters_after", "HTTP/1.1 200OK\r\n\r\n", true, 0, std::nullopt, ""},
    {"lone_plus", "HTTP/1.1 + 200\r\n\r\n", true, 0, std::nullopt, ""},
    {"version_only", "HTTP/1.1\r\n\r\n", true, 0, std::nullopt, ""},
    {"code_first", "200 OK\r\n\r\n", true, 0, std::nullopt, ""},
    {"empty_status_line", "\r\nHTTP/1.1 200 OK\r\n\r\n", true, 0, std::nullopt, ""},
    {"info_separator_is_no_space",
     "HTTP/1.1\x1F"
     "200\r\n\r\n",
     true, 0, std::nullopt, ""},
    {"exit_upper_case", OK + "X-ZOK-EXIT-CODE: 3\r\n\r\n", true, 200, 3, ""},
    {"exit_blanks_around", OK + " x-zok-exit-code :   -7  \r\n\r\n", true, 200, -7, ""},
    {"exit_plus", OK + "x-zok-exit-code: +4\r\n\r\n", true, 200, 4, ""},
    {"exit_smallest", OK + "x-zok-exit-code: -2147483648\r\n\r\n", true, 200, -2147483647 - 1, ""},
    {"exit_largest", OK + "x-zok-exit-code: 2147483647\r\n\r\n", true, 200, 2147483647, ""},
    {"exit_minus_zero", OK + "x-zok-exit-code: -0\r\n\r\n", true, 200, 0, ""},
    {"exit_one_above", OK + "x-zok-exit-code: 2147483648\r\n\r\n", true, 200, std::nullopt, ""},
    {"exit_one_below", OK + "x-zok-exit-code: -2147483649\r\n\r\n", true, 200, std::nullopt, ""},
    {"exit_empty", OK + "x-zok-exit-code:\r\n\r\n", true, 200, std::nullopt, ""},
    {"exit_sign_alone", OK + "x-zok-exit-code: -\r\n\r\n", true, 200, std::nullopt, ""},
    {"exit_inner_blank", OK + "x-zok-exit-code: 1 2\r\n\r\n", true, 200, std::nullopt, ""},
    {"exit_last_decides", OK + "x-zok-exit-code: 1\r\nx-zok-exit-code: 2\r\n\r\n", true, 200, 2,
     ""},
    {"exit_invalid_last_clears", OK + "x-zok-exit-code: 1\r\nx-zok-exit-code: abc\r\n\r\n", true,
     200, std::nullopt, ""},
    {"exit_without_colon_skipped", OK + "x-zok-exit-code: 1\r\nx-zok-exit-code 9\r\n\r\n", true,
     200, 1, ""},
    {"exit_longer_name", OK + "x-zok-exit-codes: 1\r\n\r\n", true, 200, std::nullopt, ""},
    // Its second word, 5, is the status; it sets no exit code.
    {"exit_as_status_line", "x-zok-exit-code: 5\r\n\r\n", true, 5, std::nullopt, ""},
    {"exit_ff_byte", OK + "x-zok-exit-code: 5\xFF\r\n\r\n", true, 200, std::nullopt, ""},
    {"exit_no_break_space_trimmed",
     OK + "x-zok-exit-code:\xC2\xA0"
          "6\xC2\xA0\r\n\r\n",
     true, 200, 6, ""},
    {"exit_lone_a0_not_trimmed", OK + "x-zok-exit-code: 6\xA0\r\n\r\n", true, 200, std::nullopt,
     ""},
    {"exit_broken_bytes_keep_line_ends", OK + "A: \xE2\x82\r\nx-zok-exit-code: 8\r\n\r\n", true,
     200, 8, ""},
    {"bare_lf_lines", "HTTP/1.1 200 OK\nx-zok-exit-code: 3\r\n\r\n", true, 200, 3, ""},
    {"inner_cr_is_ordinary", "HTTP/1.1 200 OK\r\nx-zok-exit-code: 3\rx: 1\r\n\r\n", true, 200,
     std::nullopt, ""},
    {"body_with_crlfcrlf", OK + "\r\na\r\n\r\nb", true, 200, std::nullopt, "a\r\n\r\nb"},
    {"body_not_utf8", OK + "\r\n" + std::string("\xFF\x00\xC3", 3), true, 200, std::nullopt,
     std::string("\xFF\x00\xC3", 3)},
    {"chunked_body_undecoded", OK + "Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", true,
     200, std::nullopt, "2\r\nhi\r\n0\r\n\r\n"},
};

// GoogleTest finds this overload through the argument's namespace; without it a failing row would
// be shown as a dump of the struct's bytes.
void PrintTo(const ResponseCase& c, std::ostream* os) {
  *os << c.name;
}

class ParseHttpResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ParseHttpResponse, ReadsStatusExitCodeAndBody) {
  const auto& c = GetParam();
  const auto r = hook::parse_http_response(c.raw);
  // Must be an ASSERT: when only one side has a head, going on would either dereference an empty
  // result or compare fields that mean nothing.
  ASSERT_EQ(r.has_value(), c.has_head);
  // Reached with no value only when the row expects that, so the test has already passed.
  if (!r) return;
  EXPECT_EQ(r->status, c.status);
  EXPECT_EQ(r->exit_code, c.exit_code);
  EXPECT_EQ(r->body, c.body);
}

// GoogleTest needs suffixes that are unique in the suite and made of letters, digits and
// underscores, so row names must keep to that.
std::string response_name(const ::testing::TestParamInfo<ResponseCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseHttpResponse, ::testing::ValuesIn(RESPONSE_CASES),
                         response_name);

// The head is given without its closing blank line, and in many rows without any final line end,
// so the last header must be read up to the end of the text.
struct LengthCase {
  const char* name;
  std::string head;
  // nullopt means no usable length, which differs from an announced length of 0.
  std::optional<std::uint64_t> length;
};

// Has no line end, unlike OK above, so that rows can choose between "\r\n" and a bare "\n" and can
// also test a status line alone.
const std::string STATUS = "HTTP/1.1 200 OK";

// An invalid first line still decides: "x" followed by 20 gives nullopt, not 20. A line without a
// colon is no header at all, so "Content-Length 3" is passed over and the following 4 counts. The
// first line is always taken as the status line, even when it looks like a header.
// 18446744073709551615 is the largest 64-bit value, and one more must give nullopt instead of
// wrapping to 0.
const LengthCase LENGTH_CASES[] = {
    {"plain", STATUS + "\r\nContent-Length: 5", 5},
    {"first_decides", STATUS + "\r\nContent-Length: 10\r\nContent-Length: 20", 10},
    {"invalid_first_decides", STATUS + "\r\nContent-Length: x\r\nContent-Length: 20", std::nullopt},
    {"lower_case_plus", STATUS + "\r\ncontent-length: +12", 12},
    {"leading_zeros", STATUS + "\r\nContent-Length: 007", 7},
    {"zero", STATUS + "\r\nContent-Length: 0", 0},
    {"largest", STATUS + "\r\nContent-Length: 18446744073709551615", 18446744073709551615ULL},
    {"one_above_largest", STATUS + "\r\nContent-Length: 18446744073709551616", std::nullopt},
    {"minus", STATUS + "\r\nContent-Length: -1", std::nullopt},
    {"empty", STATUS + "\r\nContent-Length:", std::nullopt},
    {"lone_plus", STATUS + "\r\nContent-Length: +", std::nullopt},
    {"spaces_trimmed", STATUS + "\r\n  Content-Length \t:  9 ", 9},
    {"without_colon_skipped", STATUS + "\r\nContent-Length 3\r\nContent-Length: 4", 4},
    {"other_headers_first", STATUS + "\r\nX: 1\r\nContent-Length: 6", 6},
    {"status_line_not_a_header", "Content-Length: 5\r\nX: 1", std::nullopt},
    {"prefix_name", STATUS + "\r\nContent-Len: 5", std::nullopt},
    {"bare_lf", STATUS + "\nContent-Length: 2", 2},
    {"no_header", STATUS, std::nullopt},
    {"empty_head", "", std::nullopt},
};

void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << c.name;
}

class ContentLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ContentLength, FirstContentLengthLineDecides) {
  // Comparing the optionals directly checks presence and value in one step.
  EXPECT_EQ(hook::content_length(GetParam().head), GetParam().length);
}

std::string length_name(const ::testing::TestParamInfo<LengthCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentLength, ::testing::ValuesIn(LENGTH_CASES), length_name);

} // namespace
