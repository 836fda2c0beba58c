// MiniState: the managed flag that is true while window "main" is the mini bar.
#pragma once

#include <atomic>

namespace tray {

struct MiniState {
  MiniState() = default;
  explicit MiniState(bool initial) : mini(initial) {}
  // The shell's registry takes the value by move; the flag itself is copied once, before use.
  MiniState(MiniState&& other) noexcept : mini(other.mini.load()) {}

  std::atomic<bool> mini{false};
};

} // namespace tray
