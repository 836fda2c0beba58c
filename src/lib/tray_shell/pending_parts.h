// The setup step and the window-event handler that start-up registers. Their real bodies come
// with the tray menu and the magnetic snap; until then they only keep the slots filled.
#pragma once

#include "shell/app.h"

namespace tray {

shell::Result<void> setup_app(shell::App& app);
void handle_window_event(const shell::Window& window, const shell::WindowEvent& event);

} // namespace tray
