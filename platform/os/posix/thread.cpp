// StackThread over pthreads, whose attributes take the stack size.
#include <pthread.h>

#include <cstring>
#include <utility>

#include "os/thread.h"

namespace os {

struct StackThread::Impl {
  pthread_t id{};
  bool joinable = false;
  std::function<void()> body;
};

namespace {
void* run_body(void* arg) {
  static_cast<StackThread::Impl*>(arg)->body();
  return nullptr;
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
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, stack_bytes);
    if (rc == 0) rc = pthread_create(&impl->id, &attr, run_body, impl.get());
    pthread_attr_destroy(&attr);
  }
  if (rc != 0) {
    if (error) *error = std::strerror(rc);
    return nullptr;
  }
  impl->joinable = true;
  return std::unique_ptr<StackThread>(new StackThread(std::move(impl)));
}

void StackThread::join() {
  if (!impl_ || !impl_->joinable) return;
  pthread_join(impl_->id, nullptr);
  impl_->joinable = false;
}

} // namespace os
