// run_app: zok-tray's start-up, from the single-instance guard to the event loop.
#pragma once

namespace tray {

// On the first instance this never returns: the process ends with the loop's exit code.
void run_app();

} // namespace tray
