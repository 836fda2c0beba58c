// Each probe of the machine check, whatever the earlier ones gave.
#include "daemon_link/environment.h"

#include "daemon_link/daemon_client.h"
#include "daemon_link/lock_file.h"
#include "daemon_link/node_probe.h"
#include "daemon_link/plan.h"

namespace tray {
namespace {

bool winget_runs() {
  os::ChildCommand command = hidden_command("winget");
  command.args = {"--version"};
  const os::ChildResult run = os::run_child(command, VERSION_PROBE_LIMIT);
  return run.started && run.exit_code == 0;
}

bool daemon_answers() {
  const auto path = daemon_lock_path();
  if (!path) return false;
  const auto lock = read_lock_file(*path);
  return lock && daemon_health_ok(lock->port);
}

} // namespace

EnvironmentStatus probe_environment() {
  EnvironmentStatus status;
  NodeProbe node = probe_node_version();
  status.node_ok = node.ok;
  status.node_version = std::move(node.version);
  status.winget_ok = winget_runs();
  status.daemon_ok = daemon_answers();
  DetectedPlan plan = detect_plan();
  status.detected_plan_usd = plan.usd;
  status.detected_plan_label = std::move(plan.label);
  return status;
}

} // namespace tray
