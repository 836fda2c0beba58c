// Path join, parent and absoluteness by both platforms' rules; all are pure and built everywhere.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "os/path.h"

namespace {

// Runs tables of paths through the POSIX and Win32 versions of join, parent and absoluteness, so
// one build checks both rule sets whatever platform it runs on. Join and absoluteness rows carry
// both expected answers side by side, while parent has a table for each platform. The rows differ
// mainly in what counts as a separator and what counts as a root.
struct JoinCase {
  std::string base, part, posix, win32;
};

TEST(PathJoin, OneSeparatorUnlessAlreadyThereOrAfterABareDrive) {
  // A backslash separates only under Win32, so "D:\data\" gets a further "/" from the POSIX join
  // and nothing from the Win32 one. "D:" stays bare because "D:\x" would name the drive's root
  // instead of its current folder; "1:" and "DD:" are no drives and get the separator.
  const JoinCase cases[] = {
      {"/data", "daemon.lock", "/data/daemon.lock", "/data\\daemon.lock"},
      {"/data/", "daemon.lock", "/data/daemon.lock", "/data/daemon.lock"},
      {"/", "x", "/x", "/x"},
      {"", "x", "x", "x"},
      {"rel", "x", "rel/x", "rel\\x"},
      {"D:\\data", "daemon.lock", "D:\\data/daemon.lock", "D:\\data\\daemon.lock"},
      {"D:\\data\\", "daemon.lock", "D:\\data\\/daemon.lock", "D:\\data\\daemon.lock"},
      {"D:/data/", "daemon.lock", "D:/data/daemon.lock", "D:/data/daemon.lock"},
      {"D:", "daemon.lock", "D:/daemon.lock", "D:daemon.lock"},
      {"d:", "x", "d:/x", "d:x"},
      {"D:\\", "x", "D:\\/x", "D:\\x"},
      {"1:", "x", "1:/x", "1:\\x"},
      {"DD:", "x", "DD:/x", "DD:\\x"},
      {"C:\\Users\\u\\AppData\\Local", "ProjectZOK", "C:\\Users\\u\\AppData\\Local/ProjectZOK",
       "C:\\Users\\u\\AppData\\Local\\ProjectZOK"},
      {"\\\\server\\share", "x", "\\\\server\\share/x", "\\\\server\\share\\x"},
      {"a b", "c d", "a b/c d", "a b\\c d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::path_join_posix(c.base, c.part), c.posix) << c.base << " + " << c.part;
    EXPECT_EQ(os::path_join_win32(c.base, c.part), c.win32) << c.base << " + " << c.part;
  }
}

TEST(PathJoin, HomeRuleChainsFourParts) {
  std::string p = "C:\\h";
  for (const char* part : {".local", "share", "ProjectZOK", "daemon.lock"})
    p = os::path_join_win32(p, part);
  EXPECT_EQ(p, "C:\\h\\.local\\share\\ProjectZOK\\daemon.lock");
}

struct ParentCase {
  std::string path;
  // nullopt means that there is nothing above the path, while an empty string is the parent of a
  // lone relative name such as "a".
  std::optional<std::string> parent;
};

TEST(PathParent, PosixDropsTheLastComponent) {
  const ParentCase cases[] = {
      {"/a/b", "/a"},      {"/a/b/", "/a"},       {"/a", "/"},        {"//a", "/"},
      {"/", std::nullopt}, {"///", std::nullopt}, {"", std::nullopt}, {"a", ""},
      {"a/b", "a"},        {"a//b", "a"},         {"a\\b", ""},       {"/x/daemon.lock", "/x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(os::path_parent_posix(c.path), c.parent) << c.path;
}

TEST(PathParent, Win32KeepsTheRoot) {
  // The root keeps its separator: "C:\a" gives "C:\", since "C:" alone means the drive's current
  // folder. A server and share together form a root, so the share itself has no parent.
  const ParentCase cases[] = {
      {"C:\\a\\b", "C:\\a"},
      {"C:\\a\\b\\", "C:\\a"},
      {"C:/a/b", "C:/a"},
      {"C:\\a", "C:\\"},
      {"C:\\", std::nullopt},
      {"C:", std::nullopt},
      {"C:a", "C:"},
      {"a\\b", "a"},
      {"a", ""},
      {"\\a", "\\"},
      {"\\\\server\\share\\x", "\\\\server\\share\\"},
      {"\\\\server\\share", std::nullopt},
      {"\\\\.\\pipe\\zok", "\\\\.\\pipe\\"},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(os::path_parent_win32(c.path), c.parent) << c.path;
}

struct AbsoluteCase {
  std::string path;
  bool posix, win32;
};

TEST(PathIsAbsolute, EachPlatformsRule) {
  // Win32 wants a drive with a separator, or two leading separators; "\a" and "C:a" still depend
  // on the current drive or folder.
  const AbsoluteCase cases[] = {
      {"/a", true, false},    {"a", false, false},       {"", false, false},
      {"C:\\a", false, true}, {"C:/a", false, true},     {"C:a", false, false},
      {"C:", false, false},   {"\\\\s\\x", false, true}, {"//s/x", true, true},
      {"\\a", false, false},  {"1:\\a", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::path_is_absolute_posix(c.path), c.posix) << c.path;
    EXPECT_EQ(os::path_is_absolute_win32(c.path), c.win32) << c.path;
  }
}

} // namespace
