// The single-instance guard of zok-tray and the answer to a later start.
#include "tray_shell/single_instance.h"

#include "tray_shell/tray_menu.h"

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
    // Show, restore, bring to the front; as on Windows, the results are not checked.
    if (const auto window = main_window(app)) bring_forward(*window);
  });
}

} // namespace tray
