// Where the daemon's script is looked for, in order, from a laid-out folder tree.
#include "daemon_link/ensure_daemon.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using zok_test::ScratchDir;

// A default EnvValue stands for a variable that is not set. It differs from text(""), which is set
// but empty and makes the search look in the working folder.
os::EnvValue unset() {
  return {};
}
os::EnvValue text(const std::string& v) {
  return {os::EnvValue::text, v};
}

// The executable lies five folders down, so its fourth ancestor is <root>/a.
struct Tree {
  // Declaration order matters here: dir must exist before exe_dir makes its folders in it, and exe
  // is built from exe_dir. No file is written at exe, so the search has to work from the path
  // alone.
  ScratchDir dir;
  std::string exe_dir = dir.mkdir("a/b/c/d/e");
  std::string exe = exe_dir + "/zok-tray";
};

TEST(FindDaemonScript, AppRootAcceptsFileOrFolder) {
  Tree t;
  const std::string root = t.dir.mkdir("app");
  t.dir.write("app/src/daemon/cli.ts", "");
  EXPECT_EQ(tray::find_daemon_script(text(root), t.exe), root + "/src/daemon/cli.ts");
  const std::string folder_root = t.dir.mkdir("app2/src/daemon/cli.ts");
  EXPECT_EQ(tray::find_daemon_script(text(t.dir.at("app2")), t.exe), folder_root);
}

TEST(FindDaemonScript, AppRootWithoutScriptOrNotUnicodeFallsThrough) {
  Tree t;
  t.dir.write("a/b/c/d/e/runtime/src/daemon/cli.ts", "");
  const std::string runtime = t.exe_dir + "/runtime/src/daemon/cli.ts";
  // The folder exists but holds no script, so the search goes on to the runtime folder beside the
  // executable. A value that is not valid text ends up there too.
  EXPECT_EQ(tray::find_daemon_script(text(t.dir.mkdir("empty")), t.exe), runtime);
  EXPECT_EQ(tray::find_daemon_script({os::EnvValue::invalid, {}}, t.exe), runtime);
}

TEST(FindDaemonScript, RuntimeFolderNamedCliTsIsPassedOver) {
  Tree t;
  t.dir.mkdir("a/b/c/d/e/runtime/src/daemon/cli.ts");
  EXPECT_EQ(tray::find_daemon_script(unset(), t.exe), std::nullopt);
  t.dir.mkdir("a/b/src/daemon/cli.ts"); // an ancestor's folder of that name counts
  EXPECT_EQ(tray::find_daemon_script(unset(), t.exe), t.dir.at("a/b/src/daemon/cli.ts"));
}

TEST(FindDaemonScript, WalksTheExeFolderAndFourAncestors) {
  Tree t;
  t.dir.write("src/daemon/cli.ts", ""); // a fifth ancestor: beyond the walk
  EXPECT_EQ(tray::find_daemon_script(unset(), t.exe), std::nullopt);
  t.dir.write("a/src/daemon/cli.ts", ""); // the fourth ancestor
  EXPECT_EQ(tray::find_daemon_script(unset(), t.exe), t.dir.at("a/src/daemon/cli.ts"));
  t.dir.write("a/b/c/d/e/src/daemon/cli.ts", ""); // the nearest wins
  EXPECT_EQ(tray::find_daemon_script(unset(), t.exe), t.exe_dir + "/src/daemon/cli.ts");
}

TEST(FindDaemonScript, EmptyAppRootIsTheWorkingFolder) {
  Tree t;
  t.dir.write("src/daemon/cli.ts", "");
  const std::string old = std::filesystem::current_path().string();
  // The working folder belongs to the whole process, so it is put back below. EXPECT_EQ, unlike
  // ASSERT_EQ, lets the test run on to that line after a mismatch. The expected path is relative
  // because an empty root adds no leading slash.
  std::filesystem::current_path(t.dir.path());
  EXPECT_EQ(tray::find_daemon_script(text(""), t.exe), "src/daemon/cli.ts");
  std::filesystem::current_path(old);
}

TEST(FindDaemonScript, UnknownExecutableEndsTheSearch) {
  EXPECT_EQ(tray::find_daemon_script(unset(), std::nullopt), std::nullopt);
  EXPECT_EQ(tray::find_daemon_script(unset(), std::string("/")), std::nullopt);
}

} // namespace
