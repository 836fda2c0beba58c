// Detached threads with a stated stack size.
#include "tray_shell/detached_thread.h"

#include <string>
#include <utility>

#include "os/thread.h"

namespace tray {

Result<void> start_detached_thread(std::function<void()> body) {
  std::string error;
  const bool started = os::start_detached(
      DETACHED_THREAD_STACK_BYTES,
      [body = std::move(body)] {
        try {
          body();
        } catch (...) {
          // A failing worker must not take the program with it.
        }
      },
      &error);
  if (!started) return Result<void>::fail(error);
  return Result<void>::ok();
}

} // namespace tray
