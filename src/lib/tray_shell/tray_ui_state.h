// TrayUiState: the saved display record, its strict reader and its exact writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace tray {

inline constexpr std::int32_t DEFAULT_BOTTOM_CENTER_MARGIN = 104;
inline constexpr std::uint32_t DEFAULT_AUTO_COLLAPSE_SEC = 4;

// Field order is the key order of the file and of the page's reply.
struct TrayUiState {
  std::int32_t x = 0; // outer frame, physical pixels
  std::int32_t y = 0;
  bool mini = false;
  bool snap_enabled = true;
  std::int32_t bottom_center_margin = DEFAULT_BOTTOM_CENTER_MARGIN; // logical px, unclamped
  std::uint32_t auto_collapse_sec = DEFAULT_AUTO_COLLAPSE_SEC;
  std::string hud_opacity = "translucent";
  bool operator==(const TrayUiState&) const = default;
};

const char* default_hud_opacity();

// What parse errors say they expected; it never leaves the loader.
inline constexpr const char* tray_ui_state_expecting = "struct TrayUiState";

// One JSON object and white space around it: the seven names exactly, each at most once, x, y,
// mini and snap_enabled required, integers in range and without fraction or exponent; other
// members skipped. No byte-order mark.
Result<TrayUiState> parse_tray_ui_state(std::string_view text);

// The file's form: two-space indent, one member a line, no final line break.
std::string format_tray_ui_state(const TrayUiState& state);

// The same members, compact, for the page.
std::string tray_ui_state_json(const TrayUiState& state);

} // namespace tray
