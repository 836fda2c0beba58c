// A geometry change asked of the window system, which carries it out later: until the system
// reports it done, the asked value is what reads back, so that the program's next step sees
// what it just asked for. A request that the system answers otherwise, or never, stops
// standing for the window once the answer is in or a short time has passed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace shell::qt {

template <class T> struct PendingGeometry {
  using Clock = std::chrono::steady_clock;
  // Far beyond a window manager's answer, short enough that a refused move is not kept.
  static constexpr std::chrono::milliseconds BOUND{1000};

  std::optional<T> asked;
  T before{};
  std::uint32_t request = 0;
  Clock::time_point until{};

  // now: what the system reports at the time of the request, not a value read back here;
  // request: the request's number in the system's count.
  void ask(T value, T now, std::uint32_t request_number = 0, Clock::time_point at = Clock::now()) {
    asked = value;
    before = now;
    request = request_number;
    until = at + BOUND;
  }
  // A report of the window's geometry, numbered after the last request the system had handled
  // (an X server counts in 16 bits and wraps). One made after the request answers it, carried
  // out or not: from there on what the system reports is where the window is, also when that
  // is where it was (a window manager that keeps the window in place).
  void reported(std::uint16_t handled) {
    if (static_cast<std::int16_t>(handled - static_cast<std::uint16_t>(request)) >= 0)
      asked.reset();
  }
  // The system is done once it reports the asked value, or anything else than what was there
  // before the request (it placed the window elsewhere, or the user moved it).
  T read(T now, Clock::time_point at = Clock::now()) {
    if (asked && now != *asked && now == before && at < until) return *asked;
    asked.reset();
    return now;
  }
};

} // namespace shell::qt
