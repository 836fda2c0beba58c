// Sizing and placing window "main" as the mini bar or the panel, inside the work area, with the
// move bookkeeping that keeps the snap away from the program's own moves.
#pragma once

#include <cstdint>
#include <optional>

#include "result.h"
#include "shell/app.h"

namespace tray {

// Logical pixels.
inline constexpr double MINI_WIDTH = 380;
inline constexpr double MINI_HEIGHT = 44;
inline constexpr double PANEL_WIDTH = 420;
inline constexpr double PANEL_OPEN_HEIGHT = 400;
inline constexpr double PANEL_MIN_HEIGHT = 280;
inline constexpr double PANEL_MAX_HEIGHT = 560;
// Physical pixels, not scaled: the panel's distance from the work area's edges.
inline constexpr std::int32_t WORK_AREA_MARGIN = 12;

// Resizes to width x height (logical) and moves to target (physical), as one programmatic
// change: the panel moves before it grows, the mini bar after it shrank.
Result<void> apply_window_geometry(const shell::Window& window, double width, double height,
                                   std::optional<shell::PhysicalPosition> target);

// The panel at the given logical height, kept inside the current monitor's work area; once it
// touched the bottom margin it grows upwards until the mini bar shows again. remember keeps the
// position it had (the mini bar's) for the way back. A minimized window is left alone.
Result<void> resize_within_work_area(const shell::Window& window, double height, bool remember);

// Mini bar (always on top, back where it stood) or panel (400 high), then saves the position.
Result<void> apply_window_mode(const shell::Window& window, bool mini);

// Saves the outer position unless the window is minimized or its position unreadable.
void save_position_unless_minimized(const shell::Window& window);

// Whether (x, y) lies in some monitor's non-empty work area, right and bottom edges excluded.
bool point_on_any_monitor(const shell::Window& window, std::int32_t x, std::int32_t y);

} // namespace tray
