// The asynchronous runtime's workers and its blocking pool.
#include "shell/runtime.h"

#include <algorithm>
#include <exception>

namespace shell {

std::string current_exception_text() {
  if (!std::current_exception()) return "no exception";
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

std::string job_failure_text(const std::string& job, const std::string& what) {
  return "job " + job + " ended abnormally: " + what;
}

std::string job_cancelled_text(const std::string& job) {
  return "job " + job + " was cancelled";
}

Runtime::Runtime(std::size_t workers) {
  for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i)
    workers_.emplace_back([this] { worker_loop(); });
}

Runtime::~Runtime() {
  std::deque<std::pair<std::function<void()>, std::function<void()>>> not_started;
  {
    std::lock_guard lock(mutex_);
    stopping_jobs_ = true;
    not_started.swap(jobs_);
  }
  job_ready_.notify_all();
  for (auto& job : not_started)
    job.second();
  for (auto& t : blocking_)
    t.join();
  {
    std::lock_guard lock(mutex_);
    stopping_workers_ = true;
  }
  work_ready_.notify_all();
  for (auto& t : workers_)
    t.join();
}

void Runtime::spawn(Task task, TaskFailure on_failure) {
  task.handle_.promise().on_failure = std::move(on_failure);
  resume(std::exchange(task.handle_, {}));
}

void Runtime::resume(std::coroutine_handle<> task) {
  {
    std::lock_guard lock(mutex_);
    ready_tasks_.push_back(task);
  }
  work_ready_.notify_one();
}

bool Runtime::submit_blocking(std::function<void()> run, std::function<void()> cancel) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_jobs_) return false;
    jobs_.emplace_back(std::move(run), std::move(cancel));
    // The pool grows whenever every thread is busy, so jobs never wait for one another.
    if (idle_blocking_ < jobs_.size()) blocking_.emplace_back([this] { blocking_loop(); });
  }
  job_ready_.notify_one();
  return true;
}

void Runtime::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_workers_ || !ready_tasks_.empty(); });
    if (ready_tasks_.empty()) return;
    auto task = ready_tasks_.front();
    ready_tasks_.pop_front();
    lock.unlock();
    task.resume();
    lock.lock();
  }
}

void Runtime::blocking_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_blocking_;
    job_ready_.wait(lock, [this] { return stopping_jobs_ || !jobs_.empty(); });
    --idle_blocking_;
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job.first();
    lock.lock();
  }
}

Runtime& shared_runtime() {
  // Never destroyed: at process exit a job may still wait on a child or a socket.
  static Runtime* runtime = new Runtime(2);
  return *runtime;
}

} // namespace shell
