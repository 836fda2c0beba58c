// Detached threads on the standard library's own.
#include "tray_shell/detached_thread.h"

#include <system_error>
#include <thread>

namespace tray {

Result<void> start_detached_thread(std::function<void()> body) {
  try {
    std::thread([body = std::move(body)] {
      try {
        body();
      } catch (...) {
        // A failing worker must not take the program with it.
      }
    }).detach();
  } catch (const std::system_error& e) {
    return Result<void>::fail(e.what());
  }
  return Result<void>::ok();
}

} // namespace tray
