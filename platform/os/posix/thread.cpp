// StackThread and detached threads over pthreads, whose attributes take the stack size.
#include <pthread.h>

#include <cstring>
#include <utility>

#include "os/thread.h"

namespace os {

// Runs functions on pthreads with a chosen stack size, either joined through a StackThread or
// detached. The new thread gets a raw pointer to the Impl and runs the function inside it, so the
// Impl must outlive the thread; being on the heap, it keeps its address when the StackThread is
// moved. A detached thread has nobody to wait for it, so it owns its function and deletes it after
// the call.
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

void* run_owned_body(void* arg) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

// pthread_create with the stack size (none asked for: the system's) and detach state; 0 or the
// error number.
int create(pthread_t* id, std::size_t stack_bytes, bool detached, void* (*run)(void*), void* arg) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return rc;
  // pthread calls return the error number, so rc carries the first failure past the remaining
  // steps while the attributes are still destroyed.
  if (stack_bytes != SYSTEM_STACK_BYTES) rc = pthread_attr_setstacksize(&attr, stack_bytes);
  if (rc == 0 && detached) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (rc == 0) rc = pthread_create(id, &attr, run, arg);
  pthread_attr_destroy(&attr);
  return rc;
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
  if (const int rc = create(&impl->id, stack_bytes, false, run_body, impl.get()); rc != 0)
    return Result<StackThread>::fail(std::strerror(rc));
  // Set only once the thread exists: a failed start leaves nothing to join.
  impl->joinable = true;
  return Result<StackThread>::ok(StackThread(std::move(impl)));
}

void StackThread::join() {
  // Covers a moved-from object, whose impl_ is null, and a repeated join, as joining the same
  // pthread twice is undefined.
  if (!impl_ || !impl_->joinable) return;
  pthread_join(impl_->id, nullptr);
  impl_->joinable = false;
}

Result<void> start_detached_thread(std::size_t stack_bytes, std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t id;
  if (const int rc = create(&id, stack_bytes, true, run_owned_body, owned.get()); rc != 0)
    return Result<void>::fail(std::strerror(rc));
  // The thread may already have run and deleted the function by now; release() only forgets the
  // pointer. After a failed create, the unique_ptr still frees it.
  owned.release(); // the thread's now
  return Result<void>::ok();
}

} // namespace os
