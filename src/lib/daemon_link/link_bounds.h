// How long the daemon link waits at each step. The defaults are the program's; tests shorten them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

namespace tray {

struct LinkBounds {
  std::chrono::milliseconds health_connect{600};
  std::chrono::milliseconds health_io{800}; // read and write
  std::chrono::milliseconds abort_connect{800};
  std::chrono::milliseconds abort_read{1500}; // each read
  // The abort's whole reply, also from a peer that keeps trickling: what came by then stands.
  std::chrono::milliseconds abort_reply_time{5000};
  std::size_t abort_reply_bytes{1024 * 1024};
  // "node -v" and "winget --version": a program still running then counts as not started.
  std::chrono::milliseconds version_probe{10'000};
  // The daemon start's wait for a valid lock file with an answering daemon, and its poll.
  std::chrono::nanoseconds start_deadline{std::chrono::seconds(4) +
                                          std::chrono::nanoseconds(500'000'000)};
  std::chrono::milliseconds start_poll{120};

  bool operator==(const LinkBounds&) const = default;
};

inline constexpr LinkBounds LINK_BOUNDS{};

// The tray menu waits for its abort on the UI thread, so there the whole reply gets one read
// time-out: the menu is held at most the connect and that.
inline constexpr LinkBounds MENU_ABORT_BOUNDS = [] {
  LinkBounds b;
  b.abort_reply_time = b.abort_read;
  return b;
}();

// The monotonic clock and the sleep of the daemon start's wait.
struct WaitClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<void(std::chrono::nanoseconds)> sleep = [](std::chrono::nanoseconds d) {
    std::this_thread::sleep_for(d);
  };
};

} // namespace tray
