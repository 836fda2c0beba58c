// Detached threads with a stated stack size.
#include "tray_shell/detached_thread.h"

#include <utility>

#include "os/thread.h"

namespace tray {

Result<void> start_detached_thread(std::function<void()> body) {
  return os::start_detached_thread(DETACHED_THREAD_STACK_BYTES, [body = std::move(body)] {
    try {
      body();
    } catch (...) {
      // A failing worker must not take the program with it.
    }
  });
}

} // namespace tray
