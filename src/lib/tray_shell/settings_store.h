// The tray's display settings: the process-wide values and "tray-state.json" beside the lock
// file, written whole to a flushed temporary twin that then replaces it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "result.h"
#include "shell/app.h"
#include "tray_shell/poison_mutex.h"
#include "tray_shell/tray_ui_state.h"

namespace tray {

inline constexpr const char* TRAY_STATE_FILE_NAME = "tray-state.json";

inline std::atomic<bool> SNAP_ENABLED{true};
// Empty until the setup step sets it, before the page can ask.
inline PoisonMutex<std::string> HUD_OPACITY;
inline std::atomic<std::uint32_t> AUTO_COLLAPSE_SEC{DEFAULT_AUTO_COLLAPSE_SEC};
// As loaded or as the page set it (clamped there); the snap clamps it again where it is used.
inline std::atomic<std::int32_t> BOTTOM_CENTER_MARGIN{DEFAULT_BOTTOM_CENTER_MARGIN};
// The range both clamp it to.
inline constexpr std::int32_t MIN_BOTTOM_CENTER_MARGIN = 60;
inline constexpr std::int32_t MAX_BOTTOM_CENTER_MARGIN = 200;
// Held for a whole save, so saves from the UI thread and snap workers come one after another.
// The only nesting in the tray shell: this lock, then HUD_OPACITY.
inline PoisonMutex<NoData> TRAY_STATE_FILE_LOCK;

// The folder of the daemon's lock file, joined with "tray-state.json".
std::optional<std::string> tray_state_path();

// x and y as given, mini from the app's MiniState, the rest as stored (no clamping).
TrayUiState snapshot_tray_ui_state(const shell::App& app, std::int32_t x, std::int32_t y);

Result<void> save_tray_state(const shell::App& app, std::int32_t x, std::int32_t y);

// Every failure (no path, no file, not UTF-8, not the record) gives none, silently.
std::optional<TrayUiState> load_tray_ui_state();

// The file steps of a save (folder, path + ".tmp", replace), with the replacing step handed in so
// that tests can make it fail.
using ReplaceFile = std::function<Result<void>(const std::string& from, const std::string& to)>;
Result<void> write_tray_state_file(const std::string& path, const std::string& text,
                                   const ReplaceFile& replace);

} // namespace tray
