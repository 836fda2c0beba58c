// The asynchronous runtime: coroutine tasks on a few workers, blocking jobs on a bounded pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "os/thread.h"
#include "shell/result.h"

namespace shell {

// The text of the exception being handled: its what(), or a fixed text for anything else.
std::string current_exception_text();

// Told what a task's body threw; called on the thread that ran it.
using TaskFailure = std::function<void(const std::string& what)>;

// A detached coroutine; it starts once spawned and frees itself when it ends.
class Task {
public:
  struct promise_type {
    Task get_return_object() { return Task(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    // A throwing body ends here and its spawner hears of it; then the frame goes.
    void unhandled_exception() noexcept {
      if (!on_failure) return;
      try {
        on_failure(current_exception_text());
      } catch (...) {
        // Whoever was to hear of it cannot; the frame is freed all the same.
      }
    }
    TaskFailure on_failure;
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

private:
  friend class Runtime;
  explicit Task(Handle handle) : handle_(handle) {}
  Handle handle_;
};

std::string job_failure_text(const std::string& job, const std::string& what);
std::string job_cancelled_text(const std::string& job);

class Runtime;

// Awaited inside a Task: runs fn on the blocking pool, then resumes the task on a worker.
template <class T> class BlockingJob {
public:
  BlockingJob(Runtime& runtime, std::string name, std::function<T()> fn)
      : runtime_(runtime), name_(std::move(name)), fn_(std::move(fn)) {}

  bool await_ready() const noexcept { return false; }
  bool await_suspend(std::coroutine_handle<> task);
  Result<T> await_resume() { return std::move(*result_); }

private:
  void run() {
    try {
      if constexpr (std::is_void_v<T>) {
        fn_();
        result_.emplace(Result<T>::ok());
      } else {
        result_.emplace(Result<T>::ok(fn_()));
      }
    } catch (...) {
      result_.emplace(Result<T>::fail(job_failure_text(name_, current_exception_text())));
    }
  }
  void cancel() { result_.emplace(Result<T>::fail(job_cancelled_text(name_))); }

  Runtime& runtime_;
  std::string name_;
  std::function<T()> fn_;
  std::optional<Result<T>> result_;
};

// Starts body on a thread of its own that nobody joins; the system's text when it cannot.
using ThreadStart = std::function<Result<void>(std::function<void()> body)>;

struct RuntimeOptions {
  std::size_t workers = 2;
  // The blocking pool grows by a thread while no idle one is free, up to this many; later jobs
  // wait in order. A thread idle this long ends.
  std::size_t max_blocking_threads = 64;
  std::chrono::milliseconds blocking_idle_limit{10'000};
  // The pool's threads have the system's usual stack, as std::thread would give them.
  ThreadStart start_blocking_thread = [](std::function<void()> body) {
    return os::start_detached_thread(os::SYSTEM_STACK_BYTES, std::move(body));
  };
};

class Runtime {
public:
  explicit Runtime(std::size_t workers = 2);
  explicit Runtime(RuntimeOptions options);
  // Cancels jobs not yet started, waits for those running and for the tasks they resume.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // on_failure hears of an exception that ends the task's body.
  void spawn(Task task, TaskFailure on_failure = {});

  template <class F> BlockingJob<std::invoke_result_t<F>> spawn_blocking(std::string name, F fn) {
    return BlockingJob<std::invoke_result_t<F>>(*this, std::move(name), std::move(fn));
  }

  // For the end of the process: jobs not yet started are cancelled, no job is taken any more,
  // idle pool threads end and the workers are joined once the tasks ready to run have run. Jobs
  // still running are not waited for, and their tasks are not resumed. Never from a task.
  void shutdown();

  // Threads of the blocking pool, busy or idle.
  std::size_t blocking_threads() const;

  // For awaitables: resume a suspended task on a worker.
  void resume(std::coroutine_handle<> task);
  // Queues the job of that name; none, or the failure text of a job that was not queued (the
  // runtime is shutting down, or no thread could be started for it).
  std::optional<std::string> submit_blocking(const std::string& job_name, std::function<void()> run,
                                             std::function<void()> cancel);

private:
  using Job = std::pair<std::function<void()>, std::function<void()>>;
  void worker_loop();
  void blocking_loop();
  std::deque<Job> stop_taking_jobs();
  void join_workers();

  RuntimeOptions options_;
  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_ready_;
  std::condition_variable blocking_ended_;
  std::deque<std::coroutine_handle<>> ready_tasks_;
  std::deque<Job> jobs_;
  std::size_t idle_blocking_ = 0;
  std::size_t live_blocking_ = 0;
  bool stopping_jobs_ = false;
  bool stopping_workers_ = false;
  std::vector<std::thread> workers_;
};

template <class T> bool BlockingJob<T>::await_suspend(std::coroutine_handle<> task) {
  auto refused = runtime_.submit_blocking(
      name_,
      [this, task] {
        run();
        runtime_.resume(task);
      },
      [this, task] {
        cancel();
        runtime_.resume(task);
      });
  if (!refused) return true;
  result_.emplace(Result<T>::fail(std::move(*refused)));
  return false; // resume at once with the failure
}

// The runtime of the async commands: made on first use, kept until the process ends.
Runtime& shared_runtime();
// shutdown() of the shared runtime, when it was ever made.
void shutdown_shared_runtime();

} // namespace shell
