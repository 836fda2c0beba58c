// The asynchronous commands' bodies, their shared steps and their replies.
#include "daemon_link/async_commands.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "daemon_link/daemon_client.h"
#include "daemon_link/ensure_daemon.h"
#include "daemon_link/ide_connection.h"
#include "daemon_link/messages.h"
#include "daemon_link/node_install.h"
#include "daemon_link/status_json.h"

namespace tray {
namespace {

using shell::InvokeRequest;
using shell::Runtime;
using shell::Task;
using Routines = SharedRoutines;

// Runs each command as a coroutine that awaits blocking jobs on the runtime and then resolves or
// rejects the request. A job can fail in two layers: the job itself, or the routine inside it.
// This helper folds both into one Result, adding the prefix to the job's own failure only, while a
// routine's error passes unchanged. The handler at the end spawns a command's coroutine and
// rejects the call if it throws.
template <class T> Result<T> passed_on(shell::Result<Result<T>>&& job, const char* prefix) {
  if (!job) return Result<T>::fail(prefix + job.error());
  return std::move(job).value();
}

// Shared step: the daemon's record, or a message.
auto ensure_daemon(Runtime& rt, const Routines& r) {
  // The job captures its own shared pointer, so the routines stay alive until it has finished.
  return rt.spawn_blocking("ensure_daemon_running", [r] { return r->ensure_daemon_running(); });
}

// Shared step: the IDE connection's success message, or a failure message.
auto reconnect_ide(Runtime& rt, const Routines& r) {
  return rt.spawn_blocking("register_ide_connection", [r] { return r->register_ide_connection(); });
}

void reply_text(const InvokeRequest& request, const Result<std::string>& result) {
  if (result)
    request.resolver.resolve(result.value());
  else
    request.resolver.reject(result.error());
}

} // namespace

// The routines and the request are taken by value so that they live in the coroutine's frame
// across each co_await; the runtime is only referenced and must outlive the task.
Task get_daemon_info(Runtime& rt, Routines r, InvokeRequest request) {
  const auto lock = passed_on(co_await ensure_daemon(rt, r), MSG_BACKGROUND_JOB_ERROR);
  if (!lock) {
    request.resolver.reject(lock.error());
    co_return;
  }
  // nlohmann orders an object's keys by name, which puts "port" before "token".
  request.resolver.resolve({{"port", lock.value().port}, {"token", lock.value().token}});
}

Task emergency_abort(Runtime& rt, Routines r, InvokeRequest request) {
  auto job =
      co_await rt.spawn_blocking("emergency_abort_job", [r] { return r->send_emergency_abort(); });
  reply_text(request, passed_on(std::move(job), MSG_BACKGROUND_JOB_ERROR));
}

Task run_zok_reconnect(Runtime& rt, Routines r, InvokeRequest request) {
  reply_text(request, passed_on(co_await reconnect_ide(rt, r), MSG_RECONNECT_JOB_ERROR));
}

Task check_environment(Runtime& rt, Routines r, InvokeRequest request) {
  // The probe returns a plain status and not a Result, so only the job itself can fail here.
  const auto status =
      co_await rt.spawn_blocking("probe_environment", [r] { return r->probe_environment(); });
  if (!status) {
    request.resolver.reject(MSG_ENV_CHECK_JOB_ERROR + status.error());
    co_return;
  }
  // The page reads the keys in their documented order, which a sorted object would lose.
  request.resolver.resolve_json_text(environment_status_json(status.value()));
}

// Installs Node, connects the IDE, then ensures the daemon, in that order; the first failure
// rejects the call and skips the later steps.
Task run_auto_env_setup(Runtime& rt, Routines r, InvokeRequest request) {
  const auto node =
      co_await rt.spawn_blocking("install_node_lts", [r] { return r->install_node_lts(); });
  if (!node) {
    request.resolver.reject(MSG_ENV_SETUP_JOB_ERROR + node.error());
    co_return;
  }
  // The job ran, but the installer reported false, which gets a message of its own.
  if (!node.value()) {
    request.resolver.reject(MSG_NODE_REQUIRED);
    co_return;
  }
  // A failed job ends up with two prefixes, the connect message before the reconnect one; a failed
  // routine gets just the connect message.
  const auto ide = passed_on(co_await reconnect_ide(rt, r), MSG_RECONNECT_JOB_ERROR);
  if (!ide) {
    request.resolver.reject(MSG_IDE_CONNECT_FAILED + ide.error());
    co_return;
  }
  const auto lock = passed_on(co_await ensure_daemon(rt, r), MSG_BACKGROUND_JOB_ERROR);
  if (!lock) {
    request.resolver.reject(lock.error());
    co_return;
  }
  request.resolver.resolve(MSG_ENV_SETUP_DONE);
}

std::function<void(InvokeRequest&&)> async_handler(Runtime& rt, Routines r, AsyncTask task) {
  return [&rt, r = std::move(r), task](InvokeRequest&& request) {
    // The resolver and command are copied before the request is moved into the task, so a failure
    // can still be answered.
    auto failed = [resolver = request.resolver,
                   command = request.command](const std::string& what) {
      resolver.reject(shell::command_failure_text(command, what));
    };
    rt.spawn(task(rt, r, std::move(request)), std::move(failed));
  };
}

const AsyncRoutines& system_routines() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid.
  static const AsyncRoutines routines{
      .ensure_daemon_running = [] { return ensure_daemon_running(); },
      .send_emergency_abort = [] { return send_emergency_abort(); },
      .register_ide_connection = [] { return register_ide_connection(); },
      .probe_environment = [] { return probe_environment(); },
      .install_node_lts = [] { return install_node_lts(); },
  };
  return routines;
}

} // namespace tray
