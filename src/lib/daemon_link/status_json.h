// The machine check as the compact JSON the page reads.
#pragma once

#include <string>

#include "daemon_link/environment.h"

namespace tray {

// Keys in the order node_ok, node_version, winget_ok, daemon_ok, detected_plan_usd,
// detected_plan_label; no white space; non-ASCII text written as it is.
std::string environment_status_json(const EnvironmentStatus& status);

} // namespace tray
