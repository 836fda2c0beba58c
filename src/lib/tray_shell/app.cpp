// run_app: the start-up with the built-in context and the Qt desktop shell.
#include "tray_shell/app.h"

#include "context/app_context.h"
#include "shell/qt_backend.h"
#include "tray_shell/shell_config.h"
#include "tray_shell/start.h"

namespace tray {

void run_app() {
  // The asset table is prepared here and moved into the context thread's body.
  run_tray([build = context::context_builder_closure(
                context::builtin_asset_table())] { return to_shell_config(build()); },
           [] { return shell::make_qt_backend(); });
}

} // namespace tray
