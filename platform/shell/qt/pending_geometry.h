// A geometry change asked of the window system, which carries it out later: until the system
// reports it done, the asked value is what reads back, so that the program's next step sees
// what it just asked for.
#pragma once

#include <optional>

namespace shell::qt {

template <class T> struct PendingGeometry {
  std::optional<T> asked;
  T before{};

  // now: what the system reports at the time of the request, not a value read back here.
  void ask(T value, T now) {
    asked = value;
    before = now;
  }
  // The system is done once it reports the asked value, or anything else than what was there
  // before the request (it placed the window elsewhere, or the user moved it).
  T read(T now) {
    if (asked && now != *asked && now == before) return *asked;
    asked.reset();
    return now;
  }
};

} // namespace shell::qt
