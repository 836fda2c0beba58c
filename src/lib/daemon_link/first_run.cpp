// The first-run install step: marker test, the bundled runtime's install, marker write.
#include "daemon_link/first_run.h"

#include "daemon_link/node_probe.h"
#include "os/child.h"
#include "os/env.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/process.h"
#include "os/replace_file.h"

namespace tray {

void install_runtime_once() {
  // Not trimmed, and not moved by ZOK_DATA_DIR: the marker belongs to this machine's user.
  // A value that is not Unicode cannot be handed on as a path, so it ends the step like unset.
  const os::EnvValue local = os::env_read("LOCALAPPDATA");
  if (local.state != os::EnvValue::text) return;
  const std::string data_dir = os::path_join(local.value, "ProjectZOK");
  const std::string marker = os::path_join(data_dir, INSTALL_MARKER_NAME);
  if (os::path_exists(marker)) return;

  const auto exe = os::executable_path();
  const auto exe_dir = exe ? os::path_parent(*exe) : std::nullopt;
  if (!exe_dir) return;
  const std::string runtime_dir = os::path_join(*exe_dir, "runtime");
  const std::string script = os::path_join(runtime_dir, "src/cli/zok.ts");
  if (!os::is_regular_file(script)) return;
  if (!os::create_directories(data_dir)) return;

  os::ChildCommand command = hidden_command(find_node_exe());
  command.args = {"--experimental-strip-types", script, "install"};
  command.working_dir = runtime_dir;
  command.capture_output = false;
  const os::ChildResult run = os::run_child(command);
  if (!run.started || run.exit_code != 0) return;
  // A marker we cannot write only means the step runs again next start. Written as a new file,
  // so a link left at its place (a dangling one reads as no marker) is replaced, not followed.
  (void)os::write_file_synced(marker, "");
}

} // namespace tray
