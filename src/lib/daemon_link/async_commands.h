// The five asynchronous commands: each runs as a task on the shell's runtime and awaits its
// blocking jobs there, so neither the UI thread nor a runtime worker ever waits.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "daemon_link/environment.h"
#include "daemon_link/lock_file.h"
#include "result.h"
#include "shell/app.h"
#include "shell/runtime.h"

namespace tray {

// The blocking routines the commands run; tests replace them. Built with designated initializers,
// since two of them share a type.
struct AsyncRoutines {
  std::function<Result<LockFile>()> ensure_daemon_running;
  std::function<Result<std::string>()> send_emergency_abort;
  std::function<Result<std::string>()> register_ide_connection;
  std::function<EnvironmentStatus()> probe_environment;
  std::function<bool()> install_node_lts;
};

const AsyncRoutines& system_routines();

using SharedRoutines = std::shared_ptr<const AsyncRoutines>;

// The five commands' tasks.
shell::Task get_daemon_info(shell::Runtime& rt, SharedRoutines r, shell::InvokeRequest request);
shell::Task emergency_abort(shell::Runtime& rt, SharedRoutines r, shell::InvokeRequest request);
shell::Task run_zok_reconnect(shell::Runtime& rt, SharedRoutines r, shell::InvokeRequest request);
shell::Task check_environment(shell::Runtime& rt, SharedRoutines r, shell::InvokeRequest request);
shell::Task run_auto_env_setup(shell::Runtime& rt, SharedRoutines r, shell::InvokeRequest request);

using AsyncTask = shell::Task (*)(shell::Runtime&, SharedRoutines, shell::InvokeRequest);

// A command's handler that spawns its task on runtime and returns at once; a task that throws
// still answers its call, naming the command.
std::function<void(shell::InvokeRequest&&)> async_handler(shell::Runtime& runtime,
                                                          SharedRoutines routines, AsyncTask task);

} // namespace tray
