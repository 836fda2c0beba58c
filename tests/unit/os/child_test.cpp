// Child processes: captured heads of both streams, exit codes, the null input, PATH-only search,
// the bound.
#include "os/child.h"
#include "os/utf8.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "peak_memory.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

os::ChildCommand sh(const std::string& script) {
  return {"/bin/sh", {"-c", script}, {}, true};
}

// Bytes 0 to 255 over and over (or 255 down to 0), mebibytes of them: binary, and far more than
// a pipe or the head holds.
std::string pattern(std::size_t bytes, bool descending) {
  std::string s(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i)
    s[i] = static_cast<char>(descending ? 255 - i % 256 : i % 256);
  return s;
}

TEST(RunChild, DrainsBothStreamsAndKeepsTheFirst64KiBOfEach) {
  // Each stream gets 40 MiB, a mebibyte at a time in turns, so a reader of one stream at a time
  // would stall the child, and a reader that kept it all would hold 80 MiB.
  zok_test::ScratchDir dir;
  const std::string up = pattern(1 << 20, false), down = pattern(1 << 20, true);
  dir.write("up", up);
  dir.write("down", down);
  auto command = sh("i=0; while [ $i -lt 40 ]; do cat up; cat down >&2; i=$((i+1)); done; exit 3");
  command.working_dir = dir.path();
  const zok_test::PeakMemory memory;
  const auto r = os::run_child(command);
  EXPECT_LT(memory.growth(), 20u << 20);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 3u);
  EXPECT_TRUE(r.out == up.substr(0, 64 * 1024)) << r.out.size();
  EXPECT_TRUE(r.err == down.substr(0, 64 * 1024)) << r.err.size();
}

// The cut rule itself, on short texts: only a sequence that the end leaves incomplete goes.
TEST(Utf8WholePrefix, DropsOnlyASequenceTheEndLeavesIncomplete) {
  const struct {
    std::string text;
    std::size_t kept;
  } cases[] = {
      {"", 0},
      {"\xED", 0},
      {"\xED\x95", 0},
      {"a\xF0\x9F\x98", 1},
      {"\xF0\x9F\x98\x80", 4},
      {"\x80\x80\x80", 3},
      {"a\xFF", 2},
      {"\xC3", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(os::detail::utf8_whole_prefix(c.text), c.kept) << testing::PrintToString(c.text);
}

// A child that floods its streams and then keeps them open is ended at its limit, and holding
// the flood never grew our memory meanwhile.
TEST(RunChild, AFloodThatNeverEndsIsEndedAtTheLimitWithinBoundedMemory) {
  zok_test::ScratchDir dir;
  dir.write("up", pattern(1 << 20, false));
  auto command =
      sh("i=0; while [ $i -lt 40 ]; do cat up; cat up >&2; i=$((i+1)); done; exec sleep 60");
  command.working_dir = dir.path();
  const zok_test::PeakMemory memory;
  const auto r = os::run_child(command, 3s);
  EXPECT_LT(memory.growth(), 20u << 20);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.started);
}

// Where the head ends inside a UTF-8 sequence that the stream goes on with, the split sequence
// is left out, so the text decoded from the head never ends in a character the cut made up.
// Anything else stays as the child wrote it.
struct HeadCase {
  const char* name;
  std::size_t filler; // this many "a" first
  std::string tail;   // then these bytes
  bool goes_on;       // then 100 kB more, after the head is full
  std::size_t kept;   // the head's length
};

const HeadCase HEAD_CASES[] = {
    {"two_byte_character_cut_after_one", 65535, "\xC3\xA9", true, 65535},
    {"three_byte_character_cut_after_one", 65535, "\xED\x95\x9C", true, 65535},
    {"three_byte_character_cut_after_two", 65534, "\xED\x95\x9C", true, 65534},
    {"three_byte_character_ending_the_head", 65533, "\xED\x95\x9C", true, 65536},
    {"four_byte_character_cut_after_three", 65533, "\xF0\x9F\x98\x80", true, 65533},
    {"stray_byte_ending_the_head", 65535, "\xFF", true, 65536},
    {"ill_formed_pair_ending_the_head", 65534, "\xED\xA0", true, 65536},
    {"stream_ending_inside_a_character", 65535, "\xED", false, 65536},
    {"short_output", 0, "v22.1.0\n", false, 8},
};

void PrintTo(const HeadCase& c, std::ostream* out) {
  *out << c.name;
}

class OutputHead : public testing::TestWithParam<HeadCase> {};

TEST_P(OutputHead, EndsOnlyWhereTheChildsTextDoes) {
  const HeadCase& c = GetParam();
  zok_test::ScratchDir dir;
  dir.write("tail", c.tail);
  auto command = sh("head -c " + std::to_string(c.filler) + " /dev/zero | tr '\\0' a; cat tail" +
                    (c.goes_on ? "; head -c 100000 /dev/zero | tr '\\0' z" : ""));
  command.working_dir = dir.path();
  const auto r = os::run_child(command);
  ASSERT_TRUE(r.started) << r.error;
  const std::string written = std::string(c.filler, 'a') + c.tail + (c.goes_on ? "z" : "");
  EXPECT_EQ(r.out.size(), c.kept);
  EXPECT_TRUE(r.out == written.substr(0, c.kept));
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputHead, testing::ValuesIn(HEAD_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(RunChild, InputIsTheNullDeviceAndFolderIsApplied) {
  zok_test::ScratchDir dir;
  auto command = sh("readlink /proc/self/fd/0; pwd; cat");
  command.working_dir = dir.path();
  const auto r = os::run_child(command);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.out, "/dev/null\n" + dir.path() + "\n");
}

TEST(RunChild, GetsNoStrayDescriptorOfOurs) {
  zok_test::ScratchDir dir;
  const std::string marker = dir.write("marker", "x");
  const int fd = ::open(marker.c_str(), O_RDONLY); // inheritable on purpose
  ASSERT_GE(fd, 0);
  const auto r = os::run_child(sh("ls -l /proc/self/fd/ || true"));
  ::close(fd);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.out.find(marker), std::string::npos) << r.out;
}

TEST(RunChild, MissingProgramIsNotStarted) {
  const auto r = os::run_child({"zok-no-such-program-here", {}, {}, true});
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, std::strerror(ENOENT));
}

TEST(RunChild, LimitEndsTheChildAndWhatItStarted) {
  zok_test::ScratchDir dir;
  const std::string pid_file = dir.at("pid");
  const auto r = os::run_child(sh("sleep 60 & echo $! > '" + pid_file + "'; wait"), 300ms);
  EXPECT_FALSE(r.started);
  EXPECT_TRUE(r.timed_out);
  const pid_t grandchild = static_cast<pid_t>(std::stol(zok_test::read_text(pid_file)));
  // Killed, so at most a zombie until its new parent reaps it.
  for (int i = 0; i < 200 && ::kill(grandchild, 0) == 0; ++i) {
    const std::string stat = zok_test::read_text("/proc/" + std::to_string(grandchild) + "/stat");
    const auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos || stat.compare(close_paren + 2, 1, "Z") == 0) break;
    std::this_thread::sleep_for(10ms);
  }
  const std::string stat = zok_test::read_text("/proc/" + std::to_string(grandchild) + "/stat");
  const auto close_paren = stat.rfind(')');
  EXPECT_TRUE(close_paren == std::string::npos || stat.compare(close_paren + 2, 1, "Z") == 0)
      << stat;
}

TEST(RunChild, WithinItsLimitTheRunCounts) {
  const auto r = os::run_child(sh("echo v22.1.0"), 10s);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(r.out, "v22.1.0\n");
}

TEST(FindProgramOnPath, NeverTheCurrentFolder) {
  zok_test::ScratchDir dir;
  dir.write("bin/zok-probe-prog", "#!/bin/sh\n", true);
  const std::string old = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.at("bin"));
  struct PathCase {
    std::string path;
    std::optional<std::string> found;
  } cases[] = {
      {"/usr/bin:/bin", std::nullopt},
      {":/usr/bin", std::nullopt},
      {".:/usr/bin", std::nullopt},
      {"bin", std::nullopt},
      {"/usr/bin:" + dir.at("bin"), dir.at("bin/zok-probe-prog")},
  };
  for (const auto& c : cases) {
    zok_test::ScopedEnv path("PATH", c.path);
    EXPECT_EQ(os::find_program_on_path("zok-probe-prog"), c.found) << c.path;
  }
  EXPECT_EQ(os::find_program_on_path("./zok-probe-prog"), "./zok-probe-prog");
  std::filesystem::current_path(old);
}

TEST(StartDetached, ReportsTheExecError) {
  zok_test::ScratchDir dir;
  const std::string not_executable = dir.write("plain.txt", "#!/bin/sh\n");
  struct StartCase {
    std::string program;
    int err;
  } cases[] = {
      {dir.at("missing"), ENOENT},
      {not_executable, EACCES},
      {"zok-no-such-program-here", ENOENT},
  };
  for (const auto& c : cases) {
    const auto started = os::start_detached_process({c.program, {}, {}, false});
    EXPECT_FALSE(started) << c.program;
    EXPECT_EQ(started.error(), std::strerror(c.err)) << c.program;
  }
}

} // namespace
