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

namespace {
void* run_owned_body(void* arg) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}
} // namespace

bool start_detached(std::size_t stack_bytes, std::function<void()> body, std::string* error) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, stack_bytes);
    if (rc == 0) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    if (rc == 0) rc = pthread_create(&id, &attr, run_owned_body, owned.get());
    pthread_attr_destroy(&attr);
  }
  if (rc != 0) {
    if (error) *error = std::strerror(rc);
    return false;
  }
  owned.release(); // the thread's now
  return true;
}

void StackThread::join() {
  if (!impl_ || !impl_->joinable) return;
  pthread_join(impl_->id, nullptr);
  impl_->joinable = false;
}

} // namespace os
