// The magnetic snap: the shell's window-event handler, which starts one worker per user move,
// and the worker, which pulls the resting window to a nearby anchor and saves where it stays.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "result.h"
#include "shell/app.h"
#include "tray_shell/detached_thread.h"

namespace tray {

// A worker waits this long before it looks at the window.
inline constexpr std::chrono::milliseconds SNAP_SETTLE_DELAY{140};

using SnapSleep = std::function<void(std::chrono::milliseconds)>;
void sleep_on_this_thread(std::chrono::milliseconds duration);

// How the workers start and wait: the program's own, or a test's.
struct SnapWorkers {
  DetachedStart start = start_detached_thread;
  SnapSleep sleep = sleep_on_this_thread;
};

// Moves start the snap; a close request hides the window instead, so only the tray's quit ends
// the program.
void handle_window_event(const shell::Window& window, const shell::WindowEvent& event,
                         const SnapWorkers& workers = {});

// The echo of the program's own move is swallowed; any other move starts a worker. A worker
// that cannot be started drops its snap.
void on_window_moved(const shell::Window& window, std::int32_t x, std::int32_t y,
                     const SnapWorkers& workers = {});

// The worker: acts only when no counted event came after its move (seq).
void snap_after_move(const shell::Window& window, std::uint64_t seq, const SnapSleep& sleep);

// A move of the program's own, announced so that its echo starts no snap; a move that fails
// withdraws the announcement.
Result<void> move_window_expected(const shell::Window& window, shell::PhysicalPosition target);

// Saves the position when the window was found; the outcome is not looked at.
void save_tray_state_if_ok(const std::optional<shell::Window>& window,
                           shell::PhysicalPosition position);

} // namespace tray
