// Where the daemon's lock file lies: the one rule zok-hook and zok-tray share.
#pragma once

#include <optional>
#include <string>

namespace common {

// ZOK_DAEMON_LOCK; ZOK_DATA_DIR/daemon.lock; LOCALAPPDATA/ProjectZOK/daemon.lock;
// HOME (else USERPROFILE)/.local/share/ProjectZOK/daemon.lock. A set but blank HOME ends the
// search.
std::optional<std::string> daemon_lock_path();

} // namespace common
