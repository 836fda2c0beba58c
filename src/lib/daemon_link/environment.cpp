// Each probe of the machine check, whatever the earlier ones gave.
#include "daemon_link/environment.h"

#include "common/lock_path.h"
#include "daemon_link/daemon_client.h"
#include "daemon_link/lock_file.h"
#include "daemon_link/node_probe.h"
#include "daemon_link/plan.h"

namespace tray {
namespace {

bool winget_runs(const LinkBounds& bounds) {
  os::ChildCommand command = hidden_command("winget");
  command.args = {"--version"};
  const os::ChildResult run = os::run_child(command, bounds.version_probe);
  return run.started && run.exit_code == 0;
}

// One try only: a daemon that does not answer is reported as such, not started from here.
bool daemon_answers(const LinkBounds& bounds) {
  const auto path = common::daemon_lock_path();
  if (!path) return false;
  const auto lock = read_lock_file(*path);
  return lock && daemon_health_ok(lock->port, bounds);
}

} // namespace

// The probes run one after another, so their waits add up: with the default bounds, node and
// winget alone can take about 20 s.
EnvironmentStatus probe_environment(const LinkBounds& bounds) {
  EnvironmentStatus status;
  NodeProbe node = probe_node_version(bounds);
  status.node_ok = node.ok;
  // An old node such as v18.1.0 leaves node_ok false but still has its version reported.
  status.node_version = std::move(node.version);
  status.winget_ok = winget_runs(bounds);
  status.daemon_ok = daemon_answers(bounds);
  DetectedPlan plan = detect_plan();
  status.detected_plan_usd = plan.usd;
  status.detected_plan_label = std::move(plan.label);
  return status;
}

} // namespace tray
