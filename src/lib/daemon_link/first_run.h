// The silent first-run install step, remembered by a marker file.
#pragma once

namespace tray {

// The per-user marker, under LOCALAPPDATA's "ProjectZOK" folder.
inline constexpr const char* INSTALL_MARKER_NAME = ".installed-v1.2.0";

// Runs the bundled runtime's "install" step unless the marker is there; writes the marker after
// a clean exit. Reports nothing; blocks while node runs (no time-out).
void install_runtime_once();

} // namespace tray
