// Saving and loading "tray-state.json".
#include "tray_shell/settings_store.h"

#include "common/lock_path.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/replace_file.h"
#include "tray_shell/messages.h"
#include "tray_shell/mini_state.h"

namespace tray {
namespace {

// The record is a few hundred bytes; anything far larger is not ours.
constexpr std::size_t MAX_TRAY_STATE_BYTES = 1 << 20;

} // namespace

std::optional<std::string> tray_state_path() {
  const auto lock = common::daemon_lock_path();
  if (!lock) return std::nullopt;
  const auto folder = os::path_parent(*lock);
  if (!folder) return std::nullopt;
  return os::path_join(*folder, TRAY_STATE_FILE_NAME);
}

TrayUiState snapshot_tray_ui_state(const shell::App& app, std::int32_t x, std::int32_t y) {
  TrayUiState s;
  s.x = x;
  s.y = y;
  const MiniState* mini = app.try_state<MiniState>();
  s.mini = mini != nullptr && mini->mini.load();
  s.snap_enabled = SNAP_ENABLED.load();
  s.bottom_center_margin = BOTTOM_CENTER_MARGIN.load();
  s.auto_collapse_sec = AUTO_COLLAPSE_SEC.load();
  s.hud_opacity = *HUD_OPACITY.lock_ignoring_poison();
  return s;
}

Result<void> write_tray_state_file(const std::string& path, const std::string& text,
                                   const ReplaceFile& replace) {
  const std::string folder = os::path_parent(path).value_or("");
  if (!folder.empty() && !os::create_directories(folder))
    return Result<void>::fail(folder + ": the folder cannot be created");
  // The twin lies in the same folder, so the rename never crosses file systems.
  const std::string tmp = path + ".tmp";
  if (auto written = os::write_file_synced(tmp, text); !written) return written;
  if (auto replaced = replace(tmp, path); !replaced) {
    os::remove_file(tmp);
    return replaced;
  }
  return Result<void>::ok();
}

Result<void> save_tray_state(const shell::App& app, std::int32_t x, std::int32_t y) {
  const auto path = tray_state_path();
  if (!path) return Result<void>::fail(MSG_TRAY_STATE_PATH_UNKNOWN);
  const auto held = TRAY_STATE_FILE_LOCK.lock_unless_poisoned();
  if (!held) return Result<void>::fail(MSG_POISONED_LOCK);
  // Under the file lock: of two saves, the later one writes the later values.
  const std::string text = format_tray_ui_state(snapshot_tray_ui_state(app, x, y));
  // Every start saves the record it restored: when the file already holds it to the byte, the
  // two flushes to the disk that a write costs on the UI thread buy nothing.
  if (os::read_file(*path, MAX_TRAY_STATE_BYTES) == text) return Result<void>::ok();
  return write_tray_state_file(*path, text, os::replace_file);
}

std::optional<TrayUiState> load_tray_ui_state() {
  const auto path = tray_state_path();
  if (!path) return std::nullopt;
  const auto text = os::read_file(*path, MAX_TRAY_STATE_BYTES);
  if (!text) return std::nullopt;
  auto parsed = parse_tray_ui_state(*text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

} // namespace tray
