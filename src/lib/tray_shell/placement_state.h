// The move bookkeeping that the placement shares with the magnetic snap: process-wide, never
// saved, alive for the whole run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "shell/types.h"
#include "tray_shell/poison_mutex.h"

namespace tray {

using MonotonicClock = std::chrono::steady_clock;
using MonotonicInstant = MonotonicClock::time_point;
using MonotonicNow = MonotonicInstant (*)();

// Bumped by every event after which a pending snap must give up: user moves, programmatic
// moves and resizes, nudges, settings updates, the tray's snap switch.
inline std::atomic<std::uint64_t> SNAP_GENERATION{0};
// The target of the move the program has just asked for, and whether its echo is pending.
inline PoisonMutex<std::optional<shell::PhysicalPosition>> EXPECTED_MOVE;
inline std::atomic<bool> PROGRAMMATIC_MOVE{false};
// Where the mini bar stood when the panel opened.
inline PoisonMutex<std::optional<shell::PhysicalPosition>> MINI_RESTORE_POS;
// The last panel resize kept the bottom edge in place.
inline std::atomic<bool> GROW_UPWARD{false};
// No snap before this instant (set by a nudge).
inline PoisonMutex<std::optional<MonotonicInstant>> SNAP_SUPPRESS_UNTIL;

// The clock behind SNAP_SUPPRESS_UNTIL; tests put their own in its place.
inline std::atomic<MonotonicNow> MONOTONIC_NOW{&MonotonicClock::now};

inline MonotonicInstant monotonic_now() {
  return MONOTONIC_NOW.load()();
}

} // namespace tray
