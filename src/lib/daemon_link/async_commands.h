// The five asynchronous commands: each runs as a task on the shell's runtime and awaits its
// blocking jobs there, so neither the UI thread nor a runtime worker ever waits.
#pragma once

#include <functional>
#include <string>

#include "daemon_link/environment.h"
#include "daemon_link/lock_file.h"
#include "result.h"
#include "shell/app.h"
#include "shell/runtime.h"

namespace tray {

// The blocking routines the commands run; tests replace them.
struct AsyncRoutines {
  std::function<Result<LockFile>()> ensure_daemon_running;
  std::function<Result<std::string>()> send_emergency_abort;
  std::function<Result<std::string>()> register_ide_connection;
  std::function<EnvironmentStatus()> probe_environment;
  std::function<bool()> install_node_lts;
};

const AsyncRoutines& system_routines();

struct AsyncLaunchers {
  std::function<void(shell::InvokeRequest&&)> get_daemon_info, emergency_abort, run_zok_reconnect,
      check_environment, run_auto_env_setup;
};

// Launchers that spawn their task on runtime and return at once.
AsyncLaunchers make_async_launchers(shell::Runtime& runtime, AsyncRoutines routines);

// The launchers of the running program: the shared runtime and the system's routines.
void launch_get_daemon_info(shell::InvokeRequest&& request);
void launch_emergency_abort(shell::InvokeRequest&& request);
void launch_run_zok_reconnect(shell::InvokeRequest&& request);
void launch_check_environment(shell::InvokeRequest&& request);
void launch_run_auto_env_setup(shell::InvokeRequest&& request);

} // namespace tray
