// Finding node and asking it for its version.
#include "daemon_link/node_probe.h"

#include <cstdint>

#include "common/text.h"
#include "os/env.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/process.h"
#include "os/utf8.h"

namespace tray {

namespace {

// The Node.js installers' layout: node in "nodejs" below a programs folder, the machine's or the
// user's own ("Programs" in LOCALAPPDATA).
std::string node_below(const std::string& programs) {
  return os::path_join(os::path_join(programs, "nodejs"), os::executable_file_name("node"));
}

} // namespace

std::string find_node_exe() {
  if (const auto machine = os::program_files_dir()) {
    const std::string system = node_below(*machine);
    if (os::is_regular_file(system)) return system;
  }
  // LOCALAPPDATA as it is: not trimmed. A value that is not Unicode cannot name a path we could
  // hand on as text, so it is passed over.
  const os::EnvValue local = os::env_read("LOCALAPPDATA");
  if (local.state == os::EnvValue::text) {
    const std::string candidate = node_below(os::path_join(local.value, "Programs"));
    if (os::is_regular_file(candidate)) return candidate;
  }
  return "node";
}

os::ChildCommand hidden_command(const std::string& program) {
  os::ChildCommand command;
  command.program = program;
  return command;
}

bool node_version_ok(std::string_view version) {
  if (!version.starts_with('v')) return false;
  const std::size_t dot = version.find('.', 1);
  if (dot == std::string_view::npos) return false;
  std::string_view major = version.substr(1, dot - 1);
  if (major.starts_with('+')) major.remove_prefix(1);
  if (major.empty()) return false;
  std::uint64_t value = 0;
  for (const char c : major) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return false;
  }
  return value >= 22;
}

NodeProbe probe_node_version(const LinkBounds& bounds) {
  os::ChildCommand command = hidden_command(find_node_exe());
  command.args = {"-v"};
  const os::ChildResult run = os::run_child(command, bounds.version_probe);
  NodeProbe probe;
  if (!run.started || run.exit_code != 0) return probe;
  probe.version = std::string(common::trim(os::decode_utf8_lossy(run.out)));
  probe.ok = node_version_ok(probe.version);
  return probe;
}

} // namespace tray
