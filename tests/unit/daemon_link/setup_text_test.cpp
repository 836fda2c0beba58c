// Pure pieces of the environment setup: the CLI script search, the install step's failure
// message with its status text, and the machine check's JSON.
#include <gtest/gtest.h>

#include "daemon_link/ide_connection.h"
#include "daemon_link/messages.h"
#include "daemon_link/status_json.h"
#include "test_support.h"

namespace {

using zok_test::ScratchDir;

struct StatusCase {
  std::uint32_t code;
  const char* expected;
};

// The two middle rows sit on either side of the change: 2147483647 is 0x7fffffff and stays
// decimal, while one more sets bit 31 and is written in hex. Codes from there up would be negative
// as signed 32-bit numbers.
const StatusCase STATUS_CASES[] = {
    {0, "exit code: 0"},
    {1, "exit code: 1"},
    {2147483647u, "exit code: 2147483647"},
    {2147483648u, "exit code: 0x80000000"},
    {3221225477u, "exit code: 0xc0000005"},
    {4294967295u, "exit code: 0xffffffff"},
};

TEST(ExitStatusText, DecimalUnlessBit31IsSet) {
  for (const auto& c : STATUS_CASES)
    EXPECT_EQ(tray::exit_status_text(c.code), c.expected) << c.code;
}

struct FailureCase {
  const char* name;
  std::string err;
  std::string out;
  std::uint32_t code;
  std::string expected;
};

// The message takes the first line with visible text from the error output, and turns to standard
// output only when the error output is all blank. Blank includes U+3000 and U+00A0, not just ASCII
// spaces. The chosen line keeps its own spaces, so "  denied here  " is followed by three spaces
// before the bracket: two of its own and one separator. A carriage return before the line feed is
// dropped, and each invalid byte shown becomes U+FFFD. With no text in either stream a fixed
// message stands in.
const FailureCase FAILURE_CASES[] = {
    {"blank_lines_then_text_kept_untrimmed", "\n\n   \n  denied here  \nlater\n", "out", 1,
     "  denied here   (exit code: 1)"},
    {"crlf_in_standard_output", "", "\r\nline two\r\nmore\r\n", 2, "line two (exit code: 2)"},
    {"error_output_wins_over_standard_output", "from err", "from out\n", 1,
     "from err (exit code: 1)"},
    {"blank_error_output_falls_to_standard_output", " \t\n\r\n", "from out\n", 1,
     "from out (exit code: 1)"},
    {"unicode_blank_line_skipped", "\xE3\x80\x80\n\xC2\xA0\nreal", "", 1, "real (exit code: 1)"},
    {"invalid_utf8_replaced", "\xFF bad\n", "", 1, "\xEF\xBF\xBD bad (exit code: 1)"},
    {"nothing_printed", "", "", 3, "설치 실패 (exit code: 3)"},
    {"only_blanks", "  \n", "\r\n\t", 3, "설치 실패 (exit code: 3)"},
    {"bit_31", "crash\n", "", 3221225477u, "crash (exit code: 0xc0000005)"},
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class InstallFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(InstallFailure, MessageIsTheFirstTextLineAndTheStatus) {
  const FailureCase& c = GetParam();
  EXPECT_EQ(tray::install_failure_message(c.err, c.out, c.code), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallFailure, testing::ValuesIn(FAILURE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// U+AC00 + i as UTF-8 (three bytes each).
std::string hangul(std::size_t from, std::size_t count) {
  std::string s;
  for (std::size_t i = from; i < from + count; ++i) {
    // For i = 0 the code point is U+AC00: its top four bits give EA, the middle six give B0 and
    // the low six give 80. The three-byte form holds for the whole range used here, U+AC00 to
    // U+ADF3.
    const char32_t c = 0xAC00 + static_cast<char32_t>(i);
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(InstallFailureCut, LongKoreanLineKeepsItsFirst180Characters) {
  // All 500 characters differ, so a cut at the wrong place or a wrong starting point would show.
  // The 180 that are kept take 540 bytes.
  const std::string line = hangul(0, 500);
  EXPECT_EQ(tray::install_failure_message(line + "\n", "", 1), hangul(0, 180) + " (exit code: 1)");
  // Exactly 180 stays whole; a mixed-width line is counted in characters, not bytes.
  EXPECT_EQ(tray::install_failure_message("", hangul(0, 180), 1),
            hangul(0, 180) + " (exit code: 1)");
  // One ASCII letter and 179 syllables make 180 characters in 538 bytes, so just "bc" must go.
  const std::string mixed = "a" + hangul(0, 179) + "bc";
  EXPECT_EQ(tray::install_failure_message(mixed, "", 1), "a" + hangul(0, 179) + " (exit code: 1)");
}

struct ScriptCase {
  const char* name;
  std::vector<const char*> files;
  std::vector<const char*> folders;
  std::optional<std::string> expected; // relative to the scratch folder
};

// The search tries runtime under the executable's folder, then that folder itself, then the
// folders above it. A folder that bears the script's name is passed over at every one of these
// places, and the search goes on.
const ScriptCase SCRIPT_CASES[] = {
    {"bundled_runtime",
     {"app/bin/runtime/src/cli/zok.ts", "app/bin/src/cli/zok.ts"},
     {},
     "app/bin/runtime/src/cli/zok.ts"},
    {"bundled_folder_passed_over",
     {"app/src/cli/zok.ts"},
     {"app/bin/runtime/src/cli/zok.ts"},
     "app/src/cli/zok.ts"},
    {"executable_folder_before_ancestors",
     {"app/bin/src/cli/zok.ts", "app/src/cli/zok.ts"},
     {},
     "app/bin/src/cli/zok.ts"},
    {"folder_in_ancestor_passed_over",
     {"src/cli/zok.ts"},
     {"app/src/cli/zok.ts"},
     "src/cli/zok.ts"},
    {"none",
     {"app/bin/zok.ts", "app/bin/runtime/zok.ts"},
     {"app/bin/src/cli/zok.ts"},
     std::nullopt},
};

TEST(FindCliScript, FirstRegularFileInSearchOrder) {
  for (const auto& c : SCRIPT_CASES) {
    // Each case gets a new folder, so files laid out for one cannot be found by the next.
    ScratchDir dir;
    // The starting folder is made here because a case may put nothing in it.
    dir.mkdir("app/bin");
    for (const char* f : c.files)
      dir.write(f, "");
    for (const char* f : c.folders)
      dir.mkdir(f);
    const auto found = tray::find_cli_script(dir.at("app/bin"));
    if (c.expected) {
      EXPECT_EQ(found, dir.at(*c.expected)) << c.name;
    } else {
      EXPECT_EQ(found, std::nullopt) << c.name;
    }
  }
}

struct JsonCase {
  tray::EnvironmentStatus status;
  const char* expected;
};

const JsonCase JSON_CASES[] = {
    {{},
     R"({"node_ok":false,"node_version":"","winget_ok":false,"daemon_ok":false,)"
     R"("detected_plan_usd":0,"detected_plan_label":""})"},
    {{true, "v22.1.0", true, false, 100, "Claude Max 5\xC3\x97 ($100)"},
     R"({"node_ok":true,"node_version":"v22.1.0","winget_ok":true,"daemon_ok":false,)"
     R"j("detected_plan_usd":100,"detected_plan_label":"Claude Max 5× ($100)"})j"},
    {{false, "a\"b\\c\n\t\x01/", false, true, 4294967295u, "한글"},
     R"({"node_ok":false,"node_version":"a\"b\\c\n\t\u0001/","winget_ok":false,)"
     R"("daemon_ok":true,"detected_plan_usd":4294967295,"detected_plan_label":"한글"})"},
};

TEST(EnvironmentStatusJson, CompactOrderedAndEscaped) {
  for (const auto& c : JSON_CASES)
    EXPECT_EQ(tray::environment_status_json(c.status), c.expected);
}

} // namespace
