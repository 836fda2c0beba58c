// The machine check behind "check_environment".
#pragma once

#include <cstdint>
#include <string>

#include "daemon_link/link_bounds.h"

namespace tray {

struct EnvironmentStatus {
  bool node_ok = false;
  std::string node_version;
  bool winget_ok = false;
  bool daemon_ok = false;
  std::uint32_t detected_plan_usd = 0;
  std::string detected_plan_label;
};

// Runs node and winget anew and reads the lock and credentials files afresh; never fails.
EnvironmentStatus probe_environment(const LinkBounds& bounds = LINK_BOUNDS);

} // namespace tray
