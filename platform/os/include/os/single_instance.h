// The per-session single-instance guard and the request that brings the running instance forward.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace os {

// Held by the first instance until the process ends.
class InstanceGuard {
public:
  virtual ~InstanceGuard() = default;
  // POSIX: later starts' "show yourself" requests run activate on a listener thread of this
  // process. Windows: the later start finds the window itself, so this does nothing.
  virtual void listen_for_activation(std::function<void()> activate) = 0;
};

struct InstanceClaim {
  enum class Outcome { First, AlreadyRunning, NoGuard };
  Outcome outcome = Outcome::NoGuard;
  std::unique_ptr<InstanceGuard> guard; // set only for First
};

// Claims the session-wide guard named mutex_name. When another instance holds it, the top-level
// window titled window_title is shown, restored and brought to the front (on POSIX by asking the
// running instance over a socket beside its lock) before AlreadyRunning comes back. NoGuard: the
// guard could not be set up at all.
InstanceClaim claim_single_instance(std::string_view mutex_name, std::string_view window_title);

} // namespace os
