// The page's twelve commands: one row each, found by exact name.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "daemon_link/async_commands.h"
#include "shell/app.h"
#include "shell/runtime.h"

namespace tray {

// Where a command runs: on the UI thread, or as a task that awaits a blocking job.
enum class CommandKind { UiThread, BlockingJob };

// Reads the call's arguments, runs the command and answers the call.
using CommandHandler = std::function<void(shell::InvokeRequest&&)>;

struct Command {
  std::string_view name;
  CommandKind kind;
  CommandHandler handler;
};

using CommandTable = std::vector<Command>;

// The twelve rows; the blocking ones run their tasks on runtime with these routines.
CommandTable make_command_table(shell::Runtime& runtime, AsyncRoutines routines);

// The running program's rows: the shared runtime and the system's routines.
const CommandTable& command_table();

// True when the request names a row of the table (it is then answered); false leaves it to the
// shell's unknown-command error. Names match exactly: one that differs only in case is unknown.
bool dispatch_command_with(shell::InvokeRequest&& request, const CommandTable& table);
bool dispatch_command(shell::InvokeRequest&& request);

} // namespace tray
