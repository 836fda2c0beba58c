// The daemon start: fast path, script search, detached start and the bounded wait.
#include "daemon_link/ensure_daemon.h"

#include <chrono>
#include <initializer_list>

#include "common/lock_path.h"
#include "daemon_link/daemon_client.h"
#include "daemon_link/messages.h"
#include "daemon_link/node_probe.h"
#include "os/child.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/process.h"

namespace tray {
namespace {

constexpr int ANCESTOR_FOLDERS = 5; // the executable's folder and at most four above it

std::string join_all(std::string base, std::initializer_list<const char*> parts) {
  for (const char* part : parts)
    base = os::path_join(base, part);
  return base;
}

// A lock file can outlive the daemon that wrote it, so a record that parses counts only when its
// port also answers the health request. The fast path and the wait loop share this test.
std::optional<LockFile> answering_record(const std::string& lock_path, const LinkBounds& bounds) {
  auto lock = read_lock_file(lock_path);
  if (lock && daemon_health_ok(lock->port, bounds)) return lock;
  return std::nullopt;
}

} // namespace

std::optional<std::string> find_daemon_script(const os::EnvValue& app_root,
                                              const std::optional<std::string>& exe_path) {
  // Used as given: not trimmed, and an empty value means the working folder.
  if (app_root.state == os::EnvValue::text) {
    // A root without the script does not end the search; it goes on from the executable's folder.
    std::string candidate = join_all(app_root.value, {"src", "daemon", "cli.ts"});
    if (os::path_exists(candidate)) return candidate;
  }
  if (!exe_path) return std::nullopt;
  const auto exe_dir = os::path_parent(*exe_path);
  if (!exe_dir) return std::nullopt;
  std::string runtime = join_all(*exe_dir, {"runtime", "src", "daemon", "cli.ts"});
  if (os::is_regular_file(runtime)) return runtime;
  std::optional<std::string> folder = exe_dir;
  // For an executable in /a/b/c/d/e/f this tries f, e, d, c and b, but not a; running out of
  // parents ends it sooner.
  for (int i = 0; i < ANCESTOR_FOLDERS && folder; ++i) {
    std::string candidate = join_all(*folder, {"src", "daemon", "cli.ts"});
    if (os::path_exists(candidate)) return candidate;
    folder = os::path_parent(*folder);
  }
  return std::nullopt;
}

Result<LockFile> ensure_daemon_running_from(const std::optional<std::string>& exe_path,
                                            const LinkBounds& bounds, const WaitClock& clock) {
  const auto lock_path = common::daemon_lock_path();
  if (!lock_path) return Result<LockFile>::fail(MSG_LOCK_PATH_UNKNOWN);
  if (auto lock = answering_record(*lock_path, bounds))
    return Result<LockFile>::ok(std::move(*lock));

  const auto script = find_daemon_script(os::env_read("ZOK_APP_ROOT"), exe_path);
  if (!script) return Result<LockFile>::fail(MSG_DAEMON_SCRIPT_NOT_FOUND);

  os::ChildCommand command;
  command.program = find_node_exe();
  // The daemon is told the same lock path that the loop below polls; with a different one its
  // record would not be seen and the wait would time out.
  command.args = {"--experimental-strip-types", *script, "--lock", *lock_path};
  command.capture_output = false;
  // Success means only that the process was started, not that it answers yet; the loop below finds
  // that out.
  if (const auto started = os::start_detached_process(command); !started)
    return Result<LockFile>::fail(std::string(MSG_DAEMON_START_FAILED) + started.error());

  // The deadline is checked before each sleep, so no read starts once it has passed.
  const auto deadline = clock.now() + bounds.start_deadline;
  for (;;) {
    if (clock.now() >= deadline) return Result<LockFile>::fail(MSG_DAEMON_START_TIMEOUT);
    // The sleep comes first because the lock file was already tested just before the start. With
    // the default bounds and checks that take no time, the last round begins at 4440 ms, sleeps to
    // 4560 ms and still reads once before the time-out is reported.
    clock.sleep(bounds.start_poll);
    if (auto lock = answering_record(*lock_path, bounds))
      return Result<LockFile>::ok(std::move(*lock));
  }
}

Result<LockFile> ensure_daemon_running() {
  return ensure_daemon_running_from(os::executable_path());
}

} // namespace tray
