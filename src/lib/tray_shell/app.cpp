// run_app: the start-up with the built-in context and the Qt desktop shell.
#include "tray_shell/app.h"

#include "context/app_context.h"
#include "shell/qt_backend.h"
#include "tray_shell/shell_config.h"
#include "tray_shell/start.h"

namespace tray {

void run_app() {
  run_tray(
      [] { return to_shell_config(context::build_app_context(context::builtin_asset_table())); },
      [] { return shell::make_qt_backend(); });
}

} // namespace tray
