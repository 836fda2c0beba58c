// Threads that nobody joins: the snap workers and the first-run install step.
#pragma once

#include <cstddef>
#include <functional>

#include "result.h"

namespace tray {

// Starts body on a new thread and lets it go; the system's text when no thread can be started.
using DetachedStart = std::function<Result<void>(std::function<void()> body)>;

// A new thread's usual stack, stated so that every platform gives the same.
inline constexpr std::size_t DETACHED_THREAD_STACK_BYTES = 2 * 1024 * 1024;

// Whatever body throws ends only its own thread, quietly.
Result<void> start_detached_thread(std::function<void()> body);

} // namespace tray
