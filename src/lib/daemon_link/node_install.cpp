// Node.js through winget: probe, install, probe again.
#include "daemon_link/node_install.h"

#include "daemon_link/node_probe.h"
#include "os/child.h"

namespace tray {

bool install_node_lts() {
  if (probe_node_version().ok) return true;
  os::ChildCommand command = hidden_command("winget");
  command.args.assign(WINGET_INSTALL_ARGS.begin(), WINGET_INSTALL_ARGS.end());
  const os::ChildResult run = os::run_child(command);
  if (!run.started || run.exit_code != 0) return false;
  // A clean winget exit alone proves nothing: the new node has to answer.
  return probe_node_version().ok;
}

} // namespace tray
