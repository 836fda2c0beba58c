// StackThread and detached threads over CreateThread, reserving the stack size it is given.
#include <utility>

#include "os/thread.h"
#include "win.h"

namespace os {

// Runs a caller's function on a new Win32 thread, either joinable or detached. The two forms
// differ in who owns the function: a joinable thread borrows the Impl that its StackThread keeps
// on the heap, while a detached one takes over a heap copy and deletes it at the end. Both get
// their thread from create and report a failure as text from error_text.
struct StackThread::Impl {
  HANDLE handle = nullptr;
  std::function<void()> body;
};

namespace {

DWORD WINAPI run_body(LPVOID arg) {
  static_cast<StackThread::Impl*>(arg)->body();
  return 0;
}

DWORD WINAPI run_owned_body(LPVOID arg) {
  // Owned before the call, so the function and its captures are freed on this thread once it
  // returns.
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return 0;
}

std::string error_text(DWORD code) {
  const std::string number = "os error " + std::to_string(code);
  const std::string text = win::system_error_text(code);
  return text.empty() ? number : text + " (" + number + ")";
}

// A reservation of 0 (SYSTEM_STACK_BYTES) is the executable's default.
HANDLE create(std::size_t stack_bytes, LPTHREAD_START_ROUTINE run, void* arg) {
  return CreateThread(nullptr, stack_bytes, run, arg, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
}

} // namespace

StackThread::StackThread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StackThread::StackThread(StackThread&&) noexcept = default;
StackThread& StackThread::operator=(StackThread&&) noexcept = default;
StackThread::~StackThread() {
  join();
}

Result<StackThread> StackThread::start(std::size_t stack_bytes, std::function<void()> body) {
  auto impl = std::make_unique<Impl>();
  impl->body = std::move(body);
  // The thread gets the Impl's heap address, which stays the same when the StackThread is moved.
  impl->handle = create(stack_bytes, run_body, impl.get());
  if (!impl->handle) return Result<StackThread>::fail(error_text(GetLastError()));
  return Result<StackThread>::ok(StackThread(std::move(impl)));
}

void StackThread::join() {
  // A moved-from or already joined object has nothing to wait for, so repeated calls are harmless.
  if (!impl_ || !impl_->handle) return;
  WaitForSingleObject(impl_->handle, INFINITE);
  CloseHandle(impl_->handle);
  impl_->handle = nullptr;
}

Result<void> start_detached_thread(std::size_t stack_bytes, std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  const HANDLE handle = create(stack_bytes, run_owned_body, owned.get());
  if (!handle) return Result<void>::fail(error_text(GetLastError()));
  owned.release(); // the thread's now
  // Closing the handle doesn't stop the thread; it only gives up the means to wait for it.
  CloseHandle(handle);
  return Result<void>::ok();
}

} // namespace os
