// Threads started with a stack of a given size: joinable, or let go at once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace os {

class StackThread {
public:
  StackThread(StackThread&&) noexcept;
  StackThread& operator=(StackThread&&) noexcept;
  ~StackThread(); // joins when still joinable

  // Starts body on a new thread whose stack is stack_bytes large. On failure: none, with the
  // system's error text in *error.
  static std::unique_ptr<StackThread> start(std::size_t stack_bytes, std::function<void()> body,
                                            std::string* error);
  void join();

  struct Impl;

private:
  explicit StackThread(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Starts body on a new thread whose stack is stack_bytes large and that nobody joins; the thread
// owns body. On failure: false, with the system's error text in *error.
bool start_detached(std::size_t stack_bytes, std::function<void()> body, std::string* error);

} // namespace os
