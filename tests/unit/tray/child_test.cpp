// Child processes: captured streams, exit codes, the null input, PATH-only search, the bound.
#include "os/child.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "scratch.h"

namespace {

using namespace std::chrono_literals;

// The shell is named by its full path, so these tests do not depend on PATH to find it.
os::ChildCommand sh(const std::string& script) {
  return {"/bin/sh", {"-c", script}, {}, true};
}

TEST(RunChild, DrainsBothStreamsPastThePipeBuffer) {
  // Each stream gets far more than a pipe holds, interleaved, so a reader of one stream at a
  // time would stall the child.
  const auto r = os::run_child(sh("i=0; while [ $i -lt 200 ]; do head -c 2000 /dev/zero; "
                                  "head -c 3000 /dev/zero >&2; i=$((i+1)); done; exit 3"));
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_FALSE(r.timed_out);
  // A code other than 0 shows that the script's own exit status comes through, and that the loop
  // ran to its end.
  EXPECT_EQ(r.exit_code, 3u);
  // 200 rounds of 2000 and 3000 bytes make 400000 bytes on one stream and 600000 on the other.
  // Exact sizes show that nothing was cut off.
  EXPECT_EQ(r.out.size(), 200u * 2000u);
  EXPECT_EQ(r.err.size(), 200u * 3000u);
}

TEST(RunChild, InputIsTheNullDeviceAndFolderIsApplied) {
  tray_test::ScratchDir dir;
  // cat reads until end of input. The null device ends at once, so cat adds nothing to the output;
  // an input inherited from the test run could keep it waiting.
  auto command = sh("readlink /proc/self/fd/0; pwd; cat");
  command.working_dir = dir.path();
  const auto r = os::run_child(command);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.out, "/dev/null\n" + dir.path() + "\n");
}

TEST(RunChild, GetsNoStrayDescriptorOfOurs) {
  tray_test::ScratchDir dir;
  const std::string marker = dir.write("marker", "x");
  // Without O_CLOEXEC a plain exec would hand this descriptor to the child, which is the case to
  // be ruled out.
  const int fd = ::open(marker.c_str(), O_RDONLY); // inheritable on purpose
  ASSERT_GE(fd, 0);
  // The long listing prints each descriptor's target, so an inherited one would show the marker's
  // path. The "|| true" keeps a failing ls from deciding the exit code.
  const auto r = os::run_child(sh("ls -l /proc/self/fd/ || true"));
  ::close(fd);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.out.find(marker), std::string::npos) << r.out;
}

// The name has no slash, so it is looked up on PATH. The failure comes back as the system's text
// for ENOENT.
TEST(RunChild, MissingProgramIsNotStarted) {
  const auto r = os::run_child({"zok-no-such-program-here", {}, {}, true});
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.error, std::strerror(ENOENT));
}

// The shell starts sleep in the background, writes its pid and waits. When the 300 ms are over,
// ending the shell alone is not enough: the sleep must go too. A run cut off this way reports
// started as false and timed_out as true.
TEST(RunChild, LimitEndsTheChildAndWhatItStarted) {
  tray_test::ScratchDir dir;
  const std::string pid_file = dir.at("pid");
  const auto r = os::run_child(sh("sleep 60 & echo $! > '" + pid_file + "'; wait"), 300ms);
  EXPECT_FALSE(r.started);
  EXPECT_TRUE(r.timed_out);
  const pid_t grandchild = static_cast<pid_t>(std::stol(tray_test::read_text(pid_file)));
  // Killed, so at most a zombie until its new parent reaps it.
  for (int i = 0; i < 200 && ::kill(grandchild, 0) == 0; ++i) {
    const std::string stat = tray_test::read_text("/proc/" + std::to_string(grandchild) + "/stat");
    // The state letter stands two characters after the closing bracket of the process name, as in
    // "123 (sleep) Z 1". The last bracket is used because a name may contain brackets itself. No
    // bracket at all means there was no stat line to read.
    const auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos || stat.compare(close_paren + 2, 1, "Z") == 0) break;
    // At most 200 rounds of 10 ms, so about two seconds for the kill to take effect.
    std::this_thread::sleep_for(10ms);
  }
  // Read afresh, because the loop can also end by running out of rounds or because the pid no
  // longer exists.
  const std::string stat = tray_test::read_text("/proc/" + std::to_string(grandchild) + "/stat");
  const auto close_paren = stat.rfind(')');
  EXPECT_TRUE(close_paren == std::string::npos || stat.compare(close_paren + 2, 1, "Z") == 0)
      << stat;
}

// The counterpart of the test above: a child that ends before its limit keeps its output and exit
// code and counts as started.
TEST(RunChild, WithinItsLimitTheRunCounts) {
  const auto r = os::run_child(sh("echo v22.1.0"), 10s);
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(r.out, "v22.1.0\n");
}

TEST(FindProgramOnPath, NeverTheCurrentFolder) {
  tray_test::ScratchDir dir;
  dir.write("bin/zok-probe-prog", "#!/bin/sh\n", true);
  const std::string old = std::filesystem::current_path().string();
  // The program now lies in the current folder, so an empty PATH entry or "." would find it if
  // such entries were followed. Only the absolute entry may lead to it.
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
    tray_test::ScopedEnv path("PATH", c.path);
    EXPECT_EQ(os::find_program_on_path("zok-probe-prog"), c.found) << c.path;
  }
  // A name with a slash is a path already and comes back unchanged, without a search.
  EXPECT_EQ(os::find_program_on_path("./zok-probe-prog"), "./zok-probe-prog");
  // The current folder belongs to the whole process, so it is put back for the tests that follow.
  std::filesystem::current_path(old);
}

// The reason for a failed start must reach the caller as text: ENOENT for a missing path or a name
// not on PATH, EACCES for a file that exists but was written without the executable flag.
TEST(StartDetached, ReportsTheExecError) {
  tray_test::ScratchDir dir;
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
    std::string error;
    EXPECT_FALSE(os::start_detached({c.program, {}, {}, false}, &error)) << c.program;
    EXPECT_EQ(error, std::strerror(c.err)) << c.program;
  }
}

} // namespace
