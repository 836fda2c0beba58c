// "tray-state.json": where it lies, what a save writes, and what a failed save leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "tray_shell/messages.h"
#include "tray_shell_fixture.h"

namespace {

using zok_test::read_text;
using zok_test::ScopedEnv;

class SettingsStore : public tray_test::TrayShellTest {};

// The file name replaces the last part of the lock path, so a bare "daemon.lock" gives a bare
// relative name.
TEST_F(SettingsStore, PathIsBesideTheLockFile) {
  const struct {
    const char* lock;
    std::optional<std::string> want;
  } cases[] = {
      {"/var/zok/daemon.lock", "/var/zok/tray-state.json"},
      {"/daemon.lock", "/tray-state.json"},
      {"daemon.lock", "tray-state.json"},
      {"/", std::nullopt}, // no folder above a root
  };
  for (const auto& c : cases) {
    ScopedEnv lock("ZOK_DAEMON_LOCK", c.lock);
    EXPECT_EQ(tray::tray_state_path(), c.want) << c.lock;
  }
  // The override ends with each pass of the loop, so the path is again the one in the fixture's
  // folder.
  EXPECT_EQ(tray::tray_state_path(), state_file());
}

// A save without a path is an error with a message; a load without one simply finds no record.
TEST_F(SettingsStore, WithoutALockPathSavesFailAndNothingLoads) {
  ScopedEnv no_data("ZOK_DATA_DIR", std::nullopt);
  ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  ScopedEnv blank_home("HOME", "  ");
  const auto saved = tray::save_tray_state(*app.app, 1, 2);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), tray::MSG_TRAY_STATE_PATH_UNKNOWN);
  EXPECT_FALSE(tray::load_tray_ui_state());
}

TEST_F(SettingsStore, SaveWritesTheSnapshotAndCreatesTheFolders) {
  // None of these folders exists yet; the save has to create the whole chain.
  ScopedEnv deep("ZOK_DATA_DIR", dir.at("a/b/c"));
  mini_state().mini = true;
  tray::SNAP_ENABLED = false;
  // This margin, the 7 and "neon" are values the settings command would not store. The save writes
  // what is in memory and neither clamps nor checks it.
  tray::BOTTOM_CENTER_MARGIN = 5;
  tray::AUTO_COLLAPSE_SEC = 7;
  *tray::HUD_OPACITY.lock_ignoring_poison() = "neon";
  const auto saved = tray::save_tray_state(*app.app, -40, 2000);
  ASSERT_TRUE(saved) << saved.error();
  // The exact text matters, key order and missing final newline included, because a later save
  // compares the file with it byte for byte.
  EXPECT_EQ(read_text(dir.at("a/b/c/tray-state.json")), "{\n"
                                                        "  \"x\": -40,\n"
                                                        "  \"y\": 2000,\n"
                                                        "  \"mini\": true,\n"
                                                        "  \"snap_enabled\": false,\n"
                                                        "  \"bottom_center_margin\": 5,\n"
                                                        "  \"auto_collapse_sec\": 7,\n"
                                                        "  \"hud_opacity\": \"neon\"\n"
                                                        "}");
  EXPECT_FALSE(std::filesystem::exists(dir.at("a/b/c/tray-state.json.tmp")));
  const auto loaded = tray::load_tray_ui_state();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, (tray::TrayUiState{-40, 2000, true, false, 5, 7, "neon"}));
}

// "solid" is shorter than the default "translucent", so text written over the old file without
// cutting it would leave a tail behind and no longer parse.
TEST_F(SettingsStore, ALaterSaveReplacesTheFileWhole) {
  ASSERT_TRUE(tray::save_tray_state(*app.app, 1, 1));
  *tray::HUD_OPACITY.lock_ignoring_poison() = "solid";
  ASSERT_TRUE(tray::save_tray_state(*app.app, 2, 3));
  const auto loaded = tray::load_tray_ui_state();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->x, 2);
  EXPECT_EQ(loaded->y, 3);
  EXPECT_EQ(loaded->hud_opacity, "solid");
}

// A save replaces the file with a new one, so the file's inode tells whether it was written.
ino_t inode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // Still 0 when the call failed; the failure itself is recorded above.
  return st.st_ino;
}

TEST_F(SettingsStore, ARecordTheFileHoldsToTheByteIsNotWrittenAgain) {
  ASSERT_TRUE(tray::save_tray_state(*app.app, 1, 1));
  const std::string first = read_text(state_file());
  const ino_t written = inode_of(state_file());
  // The same values give the same text, so the save succeeds without touching the file.
  ASSERT_TRUE(tray::save_tray_state(*app.app, 1, 1));
  EXPECT_EQ(inode_of(state_file()), written);
  EXPECT_EQ(read_text(state_file()), first);

  // The same values written another way are not the same text: the file takes the record's.
  std::string spaced = first;
  // A space after the opening brace changes the bytes but not the JSON values, which tells a
  // comparison of text from one of parsed records.
  spaced.insert(1, " ");
  dir.write("tray-state.json", spaced);
  ASSERT_TRUE(tray::save_tray_state(*app.app, 1, 1));
  EXPECT_EQ(read_text(state_file()), first);

  // Read again, because the save just before has put a new file in place.
  const ino_t before = inode_of(state_file());
  ASSERT_TRUE(tray::save_tray_state(*app.app, 1, 2));
  // The new file is written beside the old one while that still exists, so the two cannot share an
  // inode number.
  EXPECT_NE(inode_of(state_file()), before);
  EXPECT_EQ(tray::load_tray_ui_state()->y, 2);
}

// The replacing step is passed in, so it can fail on demand after the twin is complete. The old
// file must survive, and the twin must be removed although it was written correctly.
TEST_F(SettingsStore, AFailedReplaceLeavesTheOldFileAndNoTwin) {
  const std::string old_text = "{ \"earlier\": true }";
  dir.write("tray-state.json", old_text);
  const auto saved = tray::write_tray_state_file(
      state_file(), "new", [](const std::string& from, const std::string&) {
        EXPECT_EQ(read_text(from), "new") << "the twin must be written before it replaces";
        return tray::Result<void>::fail("rename refused");
      });
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "rename refused");
  EXPECT_EQ(read_text(state_file()), old_text);
  EXPECT_FALSE(std::filesystem::exists(state_file() + ".tmp"));
}

TEST_F(SettingsStore, ARealRenameFailureIsReportedAndCleanedUp) {
  // A folder where the file should be: the system refuses to rename a file over it.
  dir.mkdir("tray-state.json/inside");
  const auto saved = tray::save_tray_state(*app.app, 1, 2);
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  // The folder and its content stay: the save may not clear the way for itself by deleting what
  // stands at the path.
  EXPECT_TRUE(std::filesystem::is_directory(dir.at("tray-state.json/inside")));
  EXPECT_FALSE(std::filesystem::exists(state_file() + ".tmp"));
}

// The leftover is longer than any record here. Were it reused without being emptied, the rest of
// the x's would follow the JSON and the load would fail.
TEST_F(SettingsStore, AStaleTwinIsReplacedByTheNextSave) {
  dir.write("tray-state.json.tmp", std::string(5000, 'x'));
  ASSERT_TRUE(tray::save_tray_state(*app.app, 1, 2));
  EXPECT_TRUE(tray::load_tray_ui_state());
  EXPECT_FALSE(std::filesystem::exists(state_file() + ".tmp"));
}

// What a careless or hostile machine leaves at the twin's path: the save neither follows it nor
// waits on it, and "tray-state.json" ends up a file of its own.
TEST_F(SettingsStore, WhateverStandsAtTheTwinIsReplacedNotFollowed) {
  namespace fs = std::filesystem;
  const std::string outside = dir.write("elsewhere/daemon.lock", "the daemon's own");
  const struct {
    const char* name;
    // A plain function pointer, so the makers capture nothing and get both paths as arguments.
    void (*make)(const std::string& twin, const std::string& outside);
  } cases[] = {
      {"link to a file", [](const std::string& twin,
                            const std::string& target) { fs::create_symlink(target, twin); }},
      {"dangling link",
       [](const std::string& twin, const std::string& target) {
         fs::create_symlink(target + ".missing", twin);
       }},
      {"fifo", [](const std::string& twin,
                  const std::string&) { ASSERT_EQ(::mkfifo(twin.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string twin = state_file() + ".tmp";
    // Needed for a real write: each case saves the same record, and a file that already held it
    // would let the save return before it came near the twin.
    fs::remove(state_file());
    c.make(twin, outside);
    // Runs on another thread because opening a FIFO for writing blocks until someone reads; on
    // this thread the test would hang instead of failing.
    auto save =
        std::async(std::launch::async, [&] { return tray::save_tray_state(*app.app, 7, 8); });
    int reader = -1;
    if (save.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the save waits on what stands at the twin";
      // A reader lets a writer blocked on the FIFO go on, so the test itself can end.
      reader = ::open(twin.c_str(), O_RDONLY | O_NONBLOCK);
    }
    const auto saved = save.get();
    // Closed after the save has returned: writing to a FIFO that has lost its reader raises
    // SIGPIPE, which ends the process by default.
    if (reader >= 0) ::close(reader);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error());
    EXPECT_EQ(read_text(outside), "the daemon's own");
    // Opening through the dangling link with creation allowed would have made this file.
    EXPECT_FALSE(fs::exists(outside + ".missing"));
    // `symlink_status` looks at the entry itself. With `status`, a link to a regular file would
    // pass as one.
    EXPECT_EQ(fs::symlink_status(state_file()).type(), fs::file_type::regular);
    // For the same reason: a plain `exists` follows the link and would report a leftover dangling
    // one as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(twin)));
    ASSERT_TRUE(tray::load_tray_ui_state());
    EXPECT_EQ(tray::load_tray_ui_state()->x, 7);
  }
}

// A folder that is not empty can be neither opened for writing nor removed like a file. The error
// names the twin's path, so the user learns what is in the way, and the folder is left alone.
TEST_F(SettingsStore, ATwinThatCannotBeWrittenLeavesTheFileAsItWas) {
  const std::string old_text = "{ \"earlier\": true }";
  dir.write("tray-state.json", old_text);
  dir.mkdir("tray-state.json.tmp/inside");
  const auto saved = tray::save_tray_state(*app.app, 1, 2);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("tray-state.json.tmp"), std::string::npos) << saved.error();
  EXPECT_EQ(read_text(state_file()), old_text);
  EXPECT_TRUE(std::filesystem::is_directory(dir.at("tray-state.json.tmp/inside")));
}

// A full disk, as a file-size limit shows it: the write fails and takes its twin away.
TEST_F(SettingsStore, AFailedWriteLeavesNoEmptyTwin) {
  const std::string old_text = "{ \"earlier\": true }";
  dir.write("tray-state.json", old_text);
  // Going over the limit sends SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write return an error that the save can handle.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction was {};
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &was), 0);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Lowers just the soft limit; the hard one stays, so the process may raise the soft one again
  // without privileges. Sixteen bytes are fewer than any record needs.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the limit and the handler are back, because a failing
  // ASSERT leaves the test at once and the limit holds for the whole process.
  const auto saved = tray::save_tray_state(*app.app, 1, 2);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &was, nullptr);
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
  EXPECT_FALSE(std::filesystem::exists(state_file() + ".tmp"));
  EXPECT_EQ(read_text(state_file()), old_text);
}

// This lock is taken with a check for the mark, unlike the style's lock in the next test.
TEST_F(SettingsStore, APoisonedFileLockFailsTheSaveAndWritesNothing) {
  tray_test::poison(tray::TRAY_STATE_FILE_LOCK);
  const auto saved = tray::save_tray_state(*app.app, 1, 2);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), tray::MSG_POISONED_LOCK);
  EXPECT_FALSE(state_file_exists());
}

// The save reads the style in spite of the mark, whereas the settings command refuses to store a
// new one under it.
TEST_F(SettingsStore, APoisonedStyleStillGoesIntoTheSnapshot) {
  *tray::HUD_OPACITY.lock_ignoring_poison() = "transparent";
  tray_test::poison(tray::HUD_OPACITY);
  ASSERT_TRUE(tray::save_tray_state(*app.app, 1, 2));
  EXPECT_EQ(tray::load_tray_ui_state()->hud_opacity, "transparent");
}

TEST_F(SettingsStore, AnUnreadableOrInvalidFileLoadsNothing) {
  // In the first text `mini` is a number, which is not accepted for a boolean; the last one starts
  // with the UTF-8 byte order mark, which is not skipped.
  for (const std::string& text :
       {std::string("{\"x\":1,\"y\":2,\"mini\":1,\"snap_enabled\":true}"), std::string(""),
        std::string("\xEF\xBB\xBF{\"x\":1,\"y\":2,\"mini\":true,\"snap_enabled\":true}")}) {
    dir.write("tray-state.json", text);
    EXPECT_FALSE(tray::load_tray_ui_state()) << text;
  }
  // Far larger than any record: not read into memory at all.
  dir.write("tray-state.json",
            R"({"x":1,"y":2,"mini":true,"snap_enabled":true})" + std::string(1536 * 1024, ' '));
  // Spaces after the object are legal JSON, so it is the size that rules this file out, not its
  // syntax.
  EXPECT_FALSE(tray::load_tray_ui_state());
  std::filesystem::remove(state_file());
  EXPECT_FALSE(tray::load_tray_ui_state());
  // A folder can exist at the path without being readable as a file; that too counts as no record.
  dir.mkdir("tray-state.json");
  EXPECT_FALSE(tray::load_tray_ui_state());
}

} // namespace
