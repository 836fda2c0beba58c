// Threads started with a stack of a given size: joinable, or let go at once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "os/result.h"

namespace os {

// As a stack size: whatever the system gives a new thread when asked for no size (what
// std::thread gets).
inline constexpr std::size_t SYSTEM_STACK_BYTES = 0;

class StackThread {
public:
  StackThread(StackThread&&) noexcept;
  StackThread& operator=(StackThread&&) noexcept;
  ~StackThread(); // joins when still joinable

  // Starts body on a new thread whose stack is stack_bytes large; the system's error text when
  // it cannot.
  static Result<StackThread> start(std::size_t stack_bytes, std::function<void()> body);
  void join();

  struct Impl;

private:
  explicit StackThread(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Starts body on a new thread whose stack is stack_bytes large and that nobody joins; the thread
// owns body. The system's error text when it cannot.
Result<void> start_detached_thread(std::size_t stack_bytes, std::function<void()> body);

} // namespace os
