// The setup step: run once on the UI thread when the loop is ready and window "main" exists.
#pragma once

#include "result.h"
#include "shell/app.h"
#include "tray_shell/detached_thread.h"

namespace tray {

// Starts the first-run install step on a thread of its own, restores the saved settings, builds
// the tray menu and icon, and restores and shows the window. An error ends the process: the
// install thread, the menu or the tray icon could not be made.
Result<void> setup_app(shell::App& app, const DetachedStart& start_thread = start_detached_thread);

} // namespace tray
