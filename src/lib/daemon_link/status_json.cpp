// Writing EnvironmentStatus as compact, ordered JSON.
#include "daemon_link/status_json.h"

#include <nlohmann/json.hpp>

namespace tray {

std::string environment_status_json(const EnvironmentStatus& status) {
  const nlohmann::ordered_json object = {
      {"node_ok", status.node_ok},
      {"node_version", status.node_version},
      {"winget_ok", status.winget_ok},
      {"daemon_ok", status.daemon_ok},
      {"detected_plan_usd", status.detected_plan_usd},
      {"detected_plan_label", status.detected_plan_label},
  };
  // Texts are UTF-8 already; a stray byte becomes U+FFFD rather than an exception.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace tray
