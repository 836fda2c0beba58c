// The tray's settings file on Windows: "tray-state.json" beside the lock file, replaced whole.
#include <nlohmann/json.hpp>

#include <string>

#include <gtest/gtest.h>

#include "os/fs.h"
#include "support.h"

namespace wine_test {
namespace {

nlohmann::json settings(bool snap, int margin, int collapse, const char* hud) {
  return {{"snapEnabled", snap},
          {"bottomCenterMargin", margin},
          {"autoCollapseSec", collapse},
          {"hudOpacity", hud}};
}

TEST(Settings, tray_state_replaced_beside_the_lock_file) {
  // The lock file's folder decides, here through ZOK_DATA_DIR; LOCALAPPDATA is not used.
  set_env("ZOK_DATA_DIR", scratch("data dir"));
  set_env("LOCALAPPDATA", scratch("local"));
  const std::string file = scratch("data dir\\tray-state.json");
  write_text(file, "{\"an\": \"older file\"}");
  TrayShell shell;

  auto reply = shell.call("update_tray_settings", 30s, settings(false, 150, 10, "solid"));
  EXPECT_EQ(reply.json, "null") << "the update is saved";
  EXPECT_EQ(read_text(file),
            std::optional<std::string>("{\n  \"x\": 0,\n  \"y\": 0,\n  \"mini\": false,\n"
                                       "  \"snap_enabled\": false,\n"
                                       "  \"bottom_center_margin\": 150,\n"
                                       "  \"auto_collapse_sec\": 10,\n"
                                       "  \"hud_opacity\": \"solid\"\n}"))
      << "the file replaced whole";
  EXPECT_FALSE(os::path_exists(file + ".tmp")) << "no temporary twin left";
  EXPECT_FALSE(os::path_exists(scratch("local\\ProjectZOK\\tray-state.json")))
      << "nothing under LOCALAPPDATA";

  reply = shell.call("update_tray_settings", 30s, settings(true, 500, 0, "transparent"));
  EXPECT_EQ(reply.json, "null") << "a second update is saved";
  const auto again = read_text(file);
  EXPECT_TRUE(again && again->find("\"bottom_center_margin\": 200") != std::string::npos &&
              again->find("\"hud_opacity\": \"transparent\"") != std::string::npos)
      << "the second update replaced the first: " + again.value_or("<none>");

  // A folder in the file's place cannot be replaced: the update fails and leaves no twin.
  const std::string blocked = scratch("blocked\\tray-state.json");
  make_dirs(blocked);
  set_env("ZOK_DATA_DIR", scratch("blocked"));
  reply = shell.call("update_tray_settings", 30s, settings(true, 104, 4, "solid"));
  EXPECT_EQ(reply.ok, false) << "an update whose file cannot be replaced fails";
  EXPECT_FALSE(os::path_exists(blocked + ".tmp")) << "and leaves no temporary twin";
}

// What stands at the twin's path is removed, never written through or waited on. Wine 8 cannot
// make a Windows link (CreateSymbolicLinkW does nothing) and shows a Unix one as the file it
// names, so the twins here are a stale file and, from the harness, a FIFO, which Wine shows as a
// pipe that cannot be removed: that save fails and leaves the file as it was.
TEST(Settings, tray_state_twin_never_followed) {
  set_env("LOCALAPPDATA", scratch("local"));
  TrayShell shell;

  set_env("ZOK_DATA_DIR", scratch("stale"));
  const std::string stale = scratch("stale\\tray-state.json");
  write_text(stale + ".tmp", std::string(5000, 'x'));
  auto reply = shell.call("update_tray_settings", 30s, settings(true, 120, 4, "solid"));
  EXPECT_EQ(reply.json, "null") << "a stale twin is replaced";
  const auto text = read_text(stale);
  EXPECT_TRUE(text && text->find("\"bottom_center_margin\": 120") != std::string::npos)
      << "the record over a stale twin: " + text.value_or("<none>");
  EXPECT_FALSE(os::path_exists(stale + ".tmp")) << "no twin left after it";

  set_env("ZOK_DATA_DIR", scratch("twins\\fifo"));
  const std::string file = scratch("twins\\fifo\\tray-state.json");
  reply = shell.call("update_tray_settings", 10s, settings(true, 120, 4, "solid"));
  EXPECT_EQ(reply.ok, false) << "a save whose twin cannot be replaced fails";
  EXPECT_TRUE(reply.json.find("tray-state.json.tmp") != std::string::npos)
      << "with the twin's error: " + reply.json;
  EXPECT_EQ(read_text(file), std::optional<std::string>("{\"an\": \"older file\"}"))
      << "and leaves the file as it was";
}

} // namespace

} // namespace wine_test
