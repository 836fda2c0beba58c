// The asynchronous runtime's workers and its blocking pool.
#include "shell/runtime.h"

#include <algorithm>
#include <atomic>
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

Runtime::Runtime(std::size_t workers) : Runtime(RuntimeOptions{workers}) {}

Runtime::Runtime(RuntimeOptions options) : options_(std::move(options)) {
  options_.max_blocking_threads = std::max<std::size_t>(options_.max_blocking_threads, 1);
  for (std::size_t i = 0; i < std::max<std::size_t>(options_.workers, 1); ++i)
    workers_.emplace_back([this] { worker_loop(); });
}

Runtime::~Runtime() {
  for (auto& job : stop_taking_jobs())
    job.second();
  {
    // Running jobs still resume their tasks, which the workers below then run to their end.
    std::unique_lock lock(mutex_);
    blocking_ended_.wait(lock, [this] { return live_blocking_ == 0; });
  }
  join_workers();
}

void Runtime::shutdown() {
  for (auto& job : stop_taking_jobs())
    job.second();
  join_workers();
}

std::deque<Runtime::Job> Runtime::stop_taking_jobs() {
  std::deque<Job> not_started;
  {
    std::lock_guard lock(mutex_);
    stopping_jobs_ = true;
    not_started.swap(jobs_);
  }
  job_ready_.notify_all();
  return not_started;
}

void Runtime::join_workers() {
  {
    std::lock_guard lock(mutex_);
    stopping_workers_ = true;
  }
  work_ready_.notify_all();
  for (auto& t : workers_) {
    if (!t.joinable()) continue;
    if (t.get_id() == std::this_thread::get_id())
      t.detach(); // a worker cannot wait for itself
    else
      t.join();
  }
}

std::size_t Runtime::blocking_threads() const {
  std::lock_guard lock(mutex_);
  return live_blocking_;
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

std::optional<std::string> Runtime::submit_blocking(const std::string& job_name,
                                                    std::function<void()> run,
                                                    std::function<void()> cancel) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_jobs_) return job_cancelled_text(job_name);
    jobs_.emplace_back(std::move(run), std::move(cancel));
    // A new thread only when no idle one will take the job; at the limit the job waits its turn.
    if (jobs_.size() > idle_blocking_ && live_blocking_ < options_.max_blocking_threads) {
      auto started = options_.start_blocking_thread([this] { blocking_loop(); });
      if (!started) {
        // The job must not stay queued: its task goes on at once and its frame may end.
        jobs_.pop_back();
        return job_failure_text(job_name, "no thread could be started: " + started.error());
      }
      ++live_blocking_;
    }
  }
  job_ready_.notify_one();
  return std::nullopt;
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
    job_ready_.wait_for(lock, options_.blocking_idle_limit,
                        [this] { return stopping_jobs_ || !jobs_.empty(); });
    --idle_blocking_;
    if (jobs_.empty()) break; // idle too long, or shutting down
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job.first();
    lock.lock();
  }
  // The last touch of this object: whoever waits for the pool may go on once the lock is free.
  --live_blocking_;
  blocking_ended_.notify_all();
}

namespace {
std::atomic<Runtime*> SHARED_RUNTIME{nullptr};
} // namespace

Runtime& shared_runtime() {
  // Never destroyed: at process exit a job may still wait on a child or a socket.
  static Runtime* runtime = [] {
    auto* made = new Runtime(2);
    SHARED_RUNTIME.store(made);
    return made;
  }();
  return *runtime;
}

void shutdown_shared_runtime() {
  if (Runtime* runtime = SHARED_RUNTIME.load()) runtime->shutdown();
}

} // namespace shell
