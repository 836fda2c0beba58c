// Where the lock file lies, as a table over environments (paths joined with "/" on POSIX).
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "common/lock_path.h"
#include "env_fixture.h"

namespace {

// Checks the lock path as a pure function of the environment: each row lists the variables to set
// and the path expected from them. RelayEnvTest clears the relay's variables before a test and
// restores them afterwards, so a row sees nothing from the shell or from another row. A row
// without a path expects the search to end with no result.
struct LockPathCase {
  const char* name;
  zok_test::EnvCase vars;
  std::optional<std::string> path;
};

// The byte 0xFF cannot occur in UTF-8, while the rest looks like a normal absolute path, so the
// encoding alone decides.
const char* const NOT_UTF8 = "/bad\xFF";

// The order is ZOK_DAEMON_LOCK, ZOK_DATA_DIR, LOCALAPPDATA, HOME, USERPROFILE; the first is the
// whole file path, the others get a tail appended. A blank value passes the search on, except in
// HOME: with HOME "  " and USERPROFILE "/u" there is no path, whereas a HOME that is not UTF-8
// counts as unset and gives /u/.local/share/ProjectZOK/daemon.lock. Trimming also covers the
// Unicode spaces U+00A0 and U+3000.
const LockPathCase LOCK_PATH_CASES[] = {
    {"lock_trimmed_nothing_appended", {{"ZOK_DAEMON_LOCK", " \trel/run.lock\t "}}, "rel/run.lock"},
    {"lock_names_a_folder",
     {{"ZOK_DAEMON_LOCK", "/var/tmp/"}, {"ZOK_DATA_DIR", "/d"}},
     "/var/tmp/"},
    {"lock_beats_everything",
     {{"ZOK_DAEMON_LOCK", "/l/x"}, {"ZOK_DATA_DIR", "/d"}, {"LOCALAPPDATA", "/a"}, {"HOME", "/h"}},
     "/l/x"},
    {"lock_blank_data_decides",
     {{"ZOK_DAEMON_LOCK", "   "}, {"ZOK_DATA_DIR", "/data"}},
     "/data/daemon.lock"},
    {"lock_empty_data_decides",
     {{"ZOK_DAEMON_LOCK", ""}, {"ZOK_DATA_DIR", "/data"}},
     "/data/daemon.lock"},
    {"lock_not_utf8_data_decides",
     {{"ZOK_DAEMON_LOCK", NOT_UTF8}, {"ZOK_DATA_DIR", "/data"}},
     "/data/daemon.lock"},
    {"data_ending_in_slash", {{"ZOK_DATA_DIR", "/data/"}}, "/data/daemon.lock"},
    {"data_root", {{"ZOK_DATA_DIR", "/"}}, "/daemon.lock"},
    {"data_trimmed_of_no_break_spaces",
     {{"ZOK_DATA_DIR", "\xC2\xA0/d\xE3\x80\x80"}},
     "/d/daemon.lock"},
    {"data_inner_space_stays", {{"ZOK_DATA_DIR", " /my data "}}, "/my data/daemon.lock"},
    {"data_not_utf8_local_decides",
     {{"ZOK_DATA_DIR", NOT_UTF8}, {"LOCALAPPDATA", "/a"}},
     "/a/ProjectZOK/daemon.lock"},
    {"local_only",
     {{"LOCALAPPDATA", "/u/AppData/Local"}},
     "/u/AppData/Local/ProjectZOK/daemon.lock"},
    {"local_blank_home_decides",
     {{"LOCALAPPDATA", " "}, {"HOME", "/h"}, {"USERPROFILE", "/u"}},
     "/h/.local/share/ProjectZOK/daemon.lock"},
    {"home_trimmed", {{"HOME", "\t/h\n"}}, "/h/.local/share/ProjectZOK/daemon.lock"},
    {"home_empty_ends_search", {{"HOME", ""}, {"USERPROFILE", "/u"}}, std::nullopt},
    {"home_blank_ends_search", {{"HOME", "  "}, {"USERPROFILE", "/u"}}, std::nullopt},
    {"home_unset_userprofile_decides",
     {{"USERPROFILE", "/u"}},
     "/u/.local/share/ProjectZOK/daemon.lock"},
    {"home_not_utf8_userprofile_decides",
     {{"HOME", NOT_UTF8}, {"USERPROFILE", "/u"}},
     "/u/.local/share/ProjectZOK/daemon.lock"},
    {"userprofile_blank", {{"USERPROFILE", " \xE3\x80\x80"}}, std::nullopt},
    {"userprofile_not_utf8", {{"USERPROFILE", NOT_UTF8}}, std::nullopt},
    {"home_and_userprofile_not_utf8",
     {{"HOME", NOT_UTF8}, {"USERPROFILE", NOT_UTF8}},
     std::nullopt},
    {"nothing_set", {}, std::nullopt},
};

void PrintTo(const LockPathCase& c, std::ostream* os) {
  *os << c.name;
}

class DaemonLockPath : public zok_test::RelayEnvTest,
                       public ::testing::WithParamInterface<LockPathCase> {};

TEST_P(DaemonLockPath, FirstRuleThatGivesAPathWins) {
  // Works on top of the cleared variables, so what the row does not name is truly unset rather
  // than empty.
  set_env(GetParam().vars);
  EXPECT_EQ(common::daemon_lock_path(), GetParam().path);
}

std::string case_name(const ::testing::TestParamInfo<LockPathCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DaemonLockPath, ::testing::ValuesIn(LOCK_PATH_CASES), case_name);

} // namespace
