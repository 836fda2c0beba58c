// StackThread over CreateThread, reserving the stack size it is given.
#include <utility>

#include "os/thread.h"
#include "win.h"

namespace os {

struct StackThread::Impl {
  HANDLE handle = nullptr;
  std::function<void()> body;
};

namespace {
DWORD WINAPI run_body(LPVOID arg) {
  static_cast<StackThread::Impl*>(arg)->body();
  return 0;
}

std::string error_text(DWORD code) {
  const std::string number = "os error " + std::to_string(code);
  const std::string text = win::system_error_text(code);
  return text.empty() ? number : text + " (" + number + ")";
}
} // namespace

StackThread::StackThread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
StackThread::StackThread(StackThread&&) noexcept = default;
StackThread& StackThread::operator=(StackThread&&) noexcept = default;
StackThread::~StackThread() {
  join();
}

std::unique_ptr<StackThread> StackThread::start(std::size_t stack_bytes, std::function<void()> body,
                                                std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->body = std::move(body);
  impl->handle = CreateThread(nullptr, stack_bytes, run_body, impl.get(),
                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!impl->handle) {
    if (error) *error = error_text(GetLastError());
    return nullptr;
  }
  return std::unique_ptr<StackThread>(new StackThread(std::move(impl)));
}

namespace {
DWORD WINAPI run_owned_body(LPVOID arg) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return 0;
}
} // namespace

bool start_detached(std::size_t stack_bytes, std::function<void()> body, std::string* error) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  const HANDLE handle = CreateThread(nullptr, stack_bytes, run_owned_body, owned.get(),
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!handle) {
    if (error) *error = error_text(GetLastError());
    return false;
  }
  owned.release(); // the thread's now
  CloseHandle(handle);
  return true;
}

void StackThread::join() {
  if (!impl_ || !impl_->handle) return;
  WaitForSingleObject(impl_->handle, INFINITE);
  CloseHandle(impl_->handle);
  impl_->handle = nullptr;
}

} // namespace os
