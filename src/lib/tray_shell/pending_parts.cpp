// Stand-ins for the setup step and the window-event handler, replaced when those land.
#include "tray_shell/pending_parts.h"

namespace tray {

shell::Result<void> setup_app(shell::App&) {
  return shell::Result<void>::ok();
}

void handle_window_event(const shell::Window&, const shell::WindowEvent&) {}

} // namespace tray
