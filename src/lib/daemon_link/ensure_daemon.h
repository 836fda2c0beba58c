// Making sure a daemon answers, starting one with Node.js when none does.
#pragma once

#include <optional>
#include <string>

#include "daemon_link/link_bounds.h"
#include "daemon_link/lock_file.h"
#include "os/env.h"
#include "result.h"

namespace tray {

// The daemon script: ZOK_APP_ROOT's src/daemon/cli.ts (anything there), the file
// runtime/src/daemon/cli.ts beside the executable, then src/daemon/cli.ts (anything there) in the
// executable's folder and at most four of its ancestors.
std::optional<std::string> find_daemon_script(const os::EnvValue& app_root,
                                              const std::optional<std::string>& exe_path);

// The lock file's record once its daemon answers "/health"; blocks for up to about 4.5 s.
Result<LockFile> ensure_daemon_running();

// As above with the executable's path given, so the script search can be tried from anywhere.
Result<LockFile> ensure_daemon_running_from(const std::optional<std::string>& exe_path,
                                            const LinkBounds& bounds = LINK_BOUNDS,
                                            const WaitClock& clock = {});

} // namespace tray
