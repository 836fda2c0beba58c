// The single-instance guard of zok-tray and the answer to a later start.
#include "tray_shell/single_instance.h"

namespace tray {

std::unique_ptr<os::InstanceGuard> SINGLE_INSTANCE_MUTEX;

bool claim_single_instance() {
  auto claim = os::claim_single_instance(SINGLE_INSTANCE_MUTEX_NAME, MAIN_WINDOW_TITLE);
  switch (claim.outcome) {
  case os::InstanceClaim::Outcome::AlreadyRunning:
    return false;
  case os::InstanceClaim::Outcome::First:
    SINGLE_INSTANCE_MUTEX = std::move(claim.guard);
    break;
  case os::InstanceClaim::Outcome::NoGuard:
    break; // start without a guard, silently
  }
  return true;
}

void answer_activation_requests(const shell::App& app) {
  if (!SINGLE_INSTANCE_MUTEX) return;
  SINGLE_INSTANCE_MUTEX->listen_for_activation([app] {
    const auto window = app.get_webview_window("main");
    if (!window) return;
    // Show, restore, bring to the front; as on Windows, the results are not checked.
    (void)window->show();
    (void)window->unminimize();
    (void)window->set_focus();
  });
}

} // namespace tray
