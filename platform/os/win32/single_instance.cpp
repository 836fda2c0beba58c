// The single-instance guard on Windows: a named mutex, and the running instance's window found
// by its title and brought forward by the later start itself.
#include <string>

#include "os/single_instance.h"
#include "win.h"

namespace os {
namespace {

class MutexGuard final : public InstanceGuard {
public:
  explicit MutexGuard(HANDLE mutex) : mutex_(mutex) {}
  // Never closed: the mutex is held until the process ends and the system releases it.
  ~MutexGuard() override = default;
  void listen_for_activation(std::function<void()>) override {}

private:
  HANDLE mutex_;
};

void bring_forward(std::string_view window_title) {
  const auto title = win::to_wide(window_title);
  if (!title) return;
  HWND window = FindWindowW(nullptr, title->c_str());
  if (!window) return;
  ShowWindow(window, SW_SHOW);
  ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

} // namespace

InstanceClaim claim_single_instance(std::string_view mutex_name, std::string_view window_title) {
  InstanceClaim claim;
  const auto name = win::to_wide(mutex_name);
  if (!name) return claim;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name->c_str());
  // Read at once, whether or not a handle came back.
  const DWORD last_error = GetLastError();
  if (last_error == ERROR_ALREADY_EXISTS) {
    bring_forward(window_title);
    claim.outcome = InstanceClaim::Outcome::AlreadyRunning;
    return claim;
  }
  if (!mutex) return claim;
  claim.outcome = InstanceClaim::Outcome::First;
  claim.guard = std::make_unique<MutexGuard>(mutex);
  return claim;
}

} // namespace os
