// From the built application context to the shell's own configuration.
#pragma once

#include "context/app_context.h"
#include "shell/app_config.h"

namespace tray {

// Takes the context over: the asset table and the grant table live on inside the callbacks.
shell::AppConfig to_shell_config(context::AppContext context);

} // namespace tray
