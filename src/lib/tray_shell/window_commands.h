// The page's five window commands.
#pragma once

#include <chrono>
#include <cstdint>

#include "result.h"
#include "shell/app.h"
#include "tray_shell/mini_state.h"

namespace tray {

// How long a nudge holds the snap off, so that the echo of the nudge is not snapped away.
inline constexpr std::chrono::milliseconds NUDGE_SNAP_HOLD_OFF{700};

Result<void> start_drag(const shell::Window& window);
Result<void> hide_window(const shell::Window& window);
// dx, dy in logical pixels; saves the new position at once.
Result<void> nudge_window(const shell::Window& window, std::int32_t dx, std::int32_t dy);
// The panel's height, clamped to 280..560; nothing while the mini bar shows.
Result<void> fit_window_height(const shell::Window& window, double height);
Result<void> set_window_mode(const shell::Window& window, MiniState& state, bool mini);

} // namespace tray
