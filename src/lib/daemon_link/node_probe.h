// Which node to run, hidden child commands, and the Node.js version probe.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "daemon_link/link_bounds.h"
#include "os/child.h"

namespace tray {

struct NodeProbe {
  bool ok = false;     // Node.js 22 or later answered
  std::string version; // trimmed output of "-v"; empty when it did not run or failed
};

// The installed node (machine-wide, then per-user under LOCALAPPDATA), else "node" from PATH.
std::string find_node_exe();

// A command for the program with no arguments yet: standard input null, no console window.
os::ChildCommand hidden_command(const std::string& program);

// "v" then one or more digits (optionally led by one "+") up to the first ".", worth 22 or more.
bool node_version_ok(std::string_view version);

// A node still running after bounds.version_probe counts as not started.
NodeProbe probe_node_version(const LinkBounds& bounds = LINK_BOUNDS);

} // namespace tray
