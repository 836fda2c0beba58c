// The install steps against real processes: fake node and winget on PATH, and a copy of the
// test driver placed beside a fake runtime layout.
#include <unistd.h>

#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "daemon_link/messages.h"
#include "daemon_link/node_install.h"
#include "os/child.h"
#include "test_support.h"

namespace {

using zok_test::read_text;
using zok_test::ScopedEnv;
using zok_test::ScratchDir;

// Runs the install steps for real and judges them by what two fake programs logged. InstallStep
// builds a private folder holding the fakes, a copy of the driver and the log paths, which reach
// the fakes through environment variables. The Node step is called in the test process itself,
// while the IDE and first-run steps go through run_driver(). A test lays out files and variables
// first, then starts the step, then reads the logs back as tab-separated fields to compare with
// its expectations.
const std::string FIXTURES = ZOK_DAEMON_LINK_FIXTURES;

// Empty pieces between separators are kept, but a trailing separator adds none. Empty input gives
// an empty list, so a log that was never written reads as no runs.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, sep);)
    out.push_back(item);
  return out;
}

// One run of the fake node's install step, as it logged itself.
struct NodeRun {
  // In the order of the first six fields of a log line; node_runs() fills them by position.
  std::string cwd, ppid, fd0, fd1, fd2, data_dir;
  std::vector<std::string> args;
};

class InstallStep : public testing::Test {
protected:
  // Declared first because the members below build their paths from it. It is also destroyed last,
  // so the variables are restored before the folder goes.
  ScratchDir dir;
  std::string node_log = dir.at("node.log");
  std::string winget_log = dir.at("winget.log");
  std::string version_file = dir.at("node-version");
  std::string driver = dir.mkdir("app/bin") + "/zok-tray";
  ScopedEnv e1{"PATH", dir.mkdir("bin")}; // only the fakes
  ScopedEnv e2{"LOCALAPPDATA", dir.at("local")};
  ScopedEnv e3{"ZOK_DATA_DIR", dir.mkdir("data")};
  ScopedEnv e4{"ZOK_DAEMON_LOCK", dir.at("data/daemon.lock")};
  ScopedEnv e5{"FAKE_NODE_LOG", node_log};
  ScopedEnv e6{"FAKE_WINGET_LOG", winget_log};
  ScopedEnv e7{"FAKE_NODE_VERSION_FILE", version_file};
  ScopedEnv e8{"FAKE_DATA_DIR_PROBE", dir.at("local/ProjectZOK")};
  // Unset here so that values from the surrounding shell cannot steer the fakes. A test sets its
  // own with a nested ScopedEnv, which ends before these do.
  ScopedEnv e9{"FAKE_IDE_EXIT", std::nullopt};
  ScopedEnv e10{"FAKE_IDE_STDERR", std::nullopt};
  ScopedEnv e11{"FAKE_IDE_STDOUT", std::nullopt};
  ScopedEnv e12{"FAKE_WINGET_EXIT", std::nullopt};
  ScopedEnv e13{"FAKE_WINGET_INSTALLS", std::nullopt};
  ScopedEnv e14{"FAKE_IDE_FLOOD", std::nullopt};

  void SetUp() override {
    // PATH holds just this folder, so the fakes need the executable bit, and deleting one makes
    // that program missing.
    dir.write("bin/node", read_text(FIXTURES + "/fake_install_node.sh"), true);
    dir.write("bin/winget", read_text(FIXTURES + "/fake_install_winget.sh"), true);
    std::filesystem::copy_file(ZOK_INSTALL_DRIVER, driver);
  }

  std::vector<NodeRun> node_runs() const {
    std::vector<NodeRun> runs;
    for (const auto& line : split(read_text(node_log), '\n')) {
      const auto f = split(line, '\t');
      // Guards the six fixed fields and the begin() + 6 below; a line with exactly six gives an
      // empty argument list.
      if (f.size() < 6) continue;
      runs.push_back({f[0], f[1], f[2], f[3], f[4], f[5], {f.begin() + 6, f.end()}});
    }
    return runs;
  }

  std::vector<std::vector<std::string>> winget_runs() const {
    std::vector<std::vector<std::string>> runs;
    for (const auto& line : split(read_text(winget_log), '\n'))
      runs.push_back(split(line, '\t'));
    return runs;
  }

  // The driver's pid, then its printed outcome.
  std::pair<std::string, std::string> run_driver(const std::string& mode) {
    // The driver starts in a folder of its own, so a relative path it writes lands under cwd/ and
    // can be checked there.
    os::ChildCommand command{driver, {mode}, dir.mkdir("cwd"), true};
    const os::ChildResult r = os::run_child(command);
    // EXPECT rather than ASSERT, because a failed ASSERT returns without a value and this function
    // has to return one.
    EXPECT_TRUE(r.started && r.exit_code == 0) << r.error << r.err;
    // Output of "4711", "ok" and "text" on three lines gives "4711" and the other two lines still
    // joined by their line break. Without a line break, substr(0, npos) takes the whole output as
    // the pid.
    const std::size_t nl = r.out.find('\n');
    return {r.out.substr(0, nl), nl == std::string::npos ? "" : r.out.substr(nl + 1)};
  }
};

// ---- install_node_lts

struct NodeCase {
  const char* name;
  std::optional<std::string> installed; // none: node -v fails
  bool winget_present;
  const char* winget_exit;
  std::optional<std::string> winget_installs;
  bool expected;
  std::size_t winget_count;
};

const NodeCase NODE_CASES[] = {
    {"already_present", "v22.1.0", true, "0", std::nullopt, true, 0},
    {"winget_missing", "v20.1.0", false, "0", std::nullopt, false, 0},
    {"installs_lts", std::nullopt, true, "0", "v22.12.0", true, 1},
    {"installs_too_old", "v18.0.0", true, "0", "v20.0.0", false, 1},
    {"clean_exit_without_node", std::nullopt, true, "0", std::nullopt, false, 1},
    {"winget_fails_after_switching", "v20.0.0", true, "1", "v22.0.0", false, 1},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const NodeCase& c, std::ostream* out) {
  *out << c.name;
}

class NodeInstall : public InstallStep, public testing::WithParamInterface<NodeCase> {};

TEST_P(NodeInstall, ProbesRunsWingetAndProbesAgain) {
  const NodeCase& c = GetParam();
  if (c.installed) dir.write("node-version", *c.installed + "\n");
  if (!c.winget_present) std::filesystem::remove(dir.at("bin/winget"));
  ScopedEnv exit_code("FAKE_WINGET_EXIT", std::string(c.winget_exit));
  ScopedEnv installs("FAKE_WINGET_INSTALLS", c.winget_installs);

  // Runs in this process, so the fakes are found through the PATH that the fixture set here.
  EXPECT_EQ(tray::install_node_lts(), c.expected);
  const auto runs = winget_runs();
  ASSERT_EQ(runs.size(), c.winget_count);
  for (const auto& args : runs)
    EXPECT_EQ(args, (std::vector<std::string>{"install", "-e", "--id", "OpenJS.NodeJS.LTS",
                                              "--accept-source-agreements",
                                              "--accept-package-agreements"}));
}

// The names become part of the test names, so they must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, NodeInstall, testing::ValuesIn(NODE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- register_ide_connection

struct IdeCase {
  const char* name;
  std::vector<const char*> files;   // below the scratch folder; the driver is app/bin/zok-tray
  std::vector<const char*> folders; // the same, made as folders
  const char* script;               // relative; "" when none is found
  const char* root;
  const char* exit_code;
  std::optional<std::string> err;
  std::optional<std::string> out;
  bool ok;
  std::string message; // without the failure line when empty
};

// The lookup must pass over a folder that bears the script's name: ancestor_after_bundled_folder
// skips app/bin/runtime and settles on app. On failure the message is the first non-blank line,
// taken from the error output before the standard output, plus the exit code. Spaces around that
// line stay, as the three before "(exit code: 1)" show, while the carriage return of a CRLF line
// is dropped.
const IdeCase IDE_CASES[] = {
    {"bundled_runtime",
     {"app/bin/runtime/src/cli/zok.ts"},
     {},
     "app/bin/runtime/src/cli/zok.ts",
     "app/bin/runtime",
     "0",
     std::nullopt,
     std::nullopt,
     true,
     tray::MSG_IDE_CONNECTED},
    {"ancestor_after_bundled_folder",
     {"app/src/cli/zok.ts"},
     {"app/bin/runtime/src/cli/zok.ts"},
     "app/src/cli/zok.ts",
     "app",
     "0",
     std::nullopt,
     std::nullopt,
     true,
     tray::MSG_IDE_CONNECTED},
    {"error_output_with_blank_lines",
     {"app/bin/src/cli/zok.ts"},
     {},
     "app/bin/src/cli/zok.ts",
     "app/bin",
     "1",
     "\n\n   \n  연결 실패: 권한 없음  \nmore\n",
     "ignored\n",
     false,
     "  연결 실패: 권한 없음   (exit code: 1)"},
    {"standard_output_with_crlf",
     {"app/bin/runtime/src/cli/zok.ts"},
     {},
     "app/bin/runtime/src/cli/zok.ts",
     "app/bin/runtime",
     "2",
     std::nullopt,
     "\r\nline two\r\n",
     false,
     "line two (exit code: 2)"},
    {"nothing_printed",
     {"app/bin/runtime/src/cli/zok.ts"},
     {},
     "app/bin/runtime/src/cli/zok.ts",
     "app/bin/runtime",
     "3",
     std::nullopt,
     std::nullopt,
     false,
     "설치 실패 (exit code: 3)"},
    {"no_script",
     {"app/bin/zok.ts"},
     {"app/bin/src/cli/zok.ts"},
     "",
     "",
     "0",
     std::nullopt,
     std::nullopt,
     false,
     tray::MSG_CLI_NOT_FOUND},
};

void PrintTo(const IdeCase& c, std::ostream* out) {
  *out << c.name;
}

// The TEST_F tests below share this fixture without a parameter, so they must not call GetParam().
class IdeConnection : public InstallStep, public testing::WithParamInterface<IdeCase> {};

TEST_P(IdeConnection, RunsTheFoundScriptInItsRoot) {
  const IdeCase& c = GetParam();
  for (const char* f : c.files)
    dir.write(f, "");
  for (const char* f : c.folders)
    dir.mkdir(f);
  ScopedEnv exit_code("FAKE_IDE_EXIT", std::string(c.exit_code));
  ScopedEnv err("FAKE_IDE_STDERR", c.err);
  ScopedEnv out("FAKE_IDE_STDOUT", c.out);

  const auto [pid, outcome] = run_driver("register");
  EXPECT_EQ(outcome, std::string(c.ok ? "ok\n" : "fail\n") + c.message);
  const auto runs = node_runs();
  // With no script to run, node must not be started at all, and there is no runs[0] to look at.
  if (std::string(c.script).empty()) {
    EXPECT_TRUE(runs.empty());
    return;
  }
  ASSERT_EQ(runs.size(), 1u);
  // Comparable as text because ScratchDir holds a canonical path, free of symbolic links.
  EXPECT_EQ(runs[0].cwd, dir.at(c.root));
  EXPECT_EQ(runs[0].fd0, "/dev/null");
  EXPECT_EQ(runs[0].args,
            (std::vector<std::string>{"--experimental-strip-types", dir.at(c.script), "install"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, IdeConnection, testing::ValuesIn(IDE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(IdeConnection, NodeThatCannotStartGivesTheSystemText) {
  dir.write("app/bin/runtime/src/cli/zok.ts", "");
  // The script is in place, so the failure can come only from starting node, and the text is the
  // system's for ENOENT.
  std::filesystem::remove(dir.at("bin/node"));
  EXPECT_EQ(run_driver("register").second,
            std::string("fail\n") + tray::MSG_RUN_FAILED + std::strerror(ENOENT));
}

// 256 MiB more on each stream after the failure line: the line still comes from the head, and
// the step's memory hardly rose.
TEST_F(IdeConnection, AFloodAfterTheFailureLineKeepsTheLine) {
  dir.write("app/bin/runtime/src/cli/zok.ts", "");
  ScopedEnv exit_code("FAKE_IDE_EXIT", "1");
  ScopedEnv err("FAKE_IDE_STDERR", "\n설치 오류: 디스크 공간 부족\n");
  ScopedEnv flood("FAKE_IDE_FLOOD", std::to_string(256u << 20));
  const std::string outcome = run_driver("register-measured").second;
  const std::size_t nl = outcome.find('\n');
  ASSERT_NE(nl, std::string::npos) << outcome;
  // The limit is 20,971,520 bytes, under a tenth of the 268,435,456 sent on one stream, so a step
  // that stored either stream whole would go over it.
  EXPECT_LT(std::stoull(outcome.substr(0, nl)), 20u << 20);
  EXPECT_EQ(outcome.substr(nl + 1), "fail\n설치 오류: 디스크 공간 부족 (exit code: 1)");
}

// ---- install_runtime_once

// dangling_link: a link to nothing, which reads as no marker; the marker written over it must
// not land at the link's target.
enum class Marker { none, file, folder, dangling_link };

struct OnceCase {
  const char* name;
  bool runtime;
  Marker marker;
  const char* exit_code;
  // Counts node launches over both driver starts together: 1 means the second start was skipped, 2
  // that it tried again.
  std::size_t runs_after_two_starts;
  bool marker_after;
};

// A folder in the marker's place counts as a marker just as a file does. Exit code 1 leaves no
// marker, which is why the second start runs node again.
const OnceCase ONCE_CASES[] = {
    {"success_then_skipped", true, Marker::none, "0", 1, true},
    {"failure_retried_every_start", true, Marker::none, "1", 2, false},
    {"marker_file_present", true, Marker::file, "0", 0, true},
    {"marker_folder_present", true, Marker::folder, "0", 0, true},
    {"dangling_link_replaced", true, Marker::dangling_link, "0", 1, true},
    {"no_runtime_folder", false, Marker::none, "0", 0, false},
};

void PrintTo(const OnceCase& c, std::ostream* out) {
  *out << c.name;
}

class FirstRun : public InstallStep, public testing::WithParamInterface<OnceCase> {};

TEST_P(FirstRun, MarkerRecordsOnlySuccess) {
  const OnceCase& c = GetParam();
  const std::string marker = dir.at("local/ProjectZOK/.installed-v1.2.0");
  if (c.runtime) dir.write("app/bin/runtime/src/cli/zok.ts", "");
  if (c.marker == Marker::file) dir.write("local/ProjectZOK/.installed-v1.2.0", "");
  if (c.marker == Marker::folder) dir.mkdir("local/ProjectZOK/.installed-v1.2.0");
  const std::string link_target = dir.at("elsewhere/marker");
  if (c.marker == Marker::dangling_link) {
    dir.mkdir("local/ProjectZOK");
    // The target's parent has to exist; otherwise a write through the link would fail by itself
    // and the check on link_target would prove nothing.
    dir.mkdir("elsewhere");
    std::filesystem::create_symlink(link_target, marker);
  }
  ScopedEnv exit_code("FAKE_IDE_EXIT", std::string(c.exit_code));

  // Only the first start's pid is kept, because runs[0] below is the run that this start launched.
  const std::string pid = run_driver("once").first;
  run_driver("once");
  const auto runs = node_runs();
  ASSERT_EQ(runs.size(), c.runs_after_two_starts);
  EXPECT_EQ(os::path_exists(marker), c.marker_after);
  EXPECT_FALSE(std::filesystem::exists(link_target));
  // Looks just at markers the step wrote itself; one laid out by the test may be a folder.
  if ((c.marker == Marker::none || c.marker == Marker::dangling_link) && c.marker_after) {
    // symlink_status does not follow links, so a link left in place would show up here as a link.
    EXPECT_EQ(std::filesystem::symlink_status(marker).type(), std::filesystem::file_type::regular);
    EXPECT_EQ(std::filesystem::file_size(marker), 0u);
  }
  // Without a runtime the step must leave no trace, not even the data folder.
  if (!c.runtime) {
    EXPECT_FALSE(std::filesystem::exists(dir.at("local")));
  }
  // ZOK_DATA_DIR and ZOK_DAEMON_LOCK do not move the marker.
  EXPECT_TRUE(std::filesystem::is_empty(dir.at("data")));
  if (runs.empty()) return;
  EXPECT_EQ(runs[0].cwd, dir.at("app/bin/runtime"));
  EXPECT_EQ(runs[0].ppid, pid); // our own child, not detached
  // The fake looked while it ran, so the data folder must exist before node starts, not just when
  // the marker is written.
  EXPECT_EQ(runs[0].data_dir, "present");
  for (const auto& fd : {runs[0].fd0, runs[0].fd1, runs[0].fd2})
    EXPECT_EQ(fd, "/dev/null");
  EXPECT_EQ(runs[0].args,
            (std::vector<std::string>{"--experimental-strip-types",
                                      dir.at("app/bin/runtime/src/cli/zok.ts"), "install"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstRun, testing::ValuesIn(ONCE_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(FirstRun, EmptyLocalAppDataMeansTheWorkingFolder) {
  // Set but empty, which differs from unset: the data folder becomes the relative ProjectZOK,
  // resolved against the cwd/ folder that run_driver() starts in.
  ScopedEnv local("LOCALAPPDATA", "");
  ScopedEnv probe("FAKE_DATA_DIR_PROBE", dir.at("cwd/ProjectZOK"));
  dir.write("app/bin/runtime/src/cli/zok.ts", "");
  run_driver("once");
  ASSERT_EQ(node_runs().size(), 1u);
  EXPECT_EQ(node_runs()[0].data_dir, "present");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.at("cwd/ProjectZOK/.installed-v1.2.0")));
}

} // namespace
