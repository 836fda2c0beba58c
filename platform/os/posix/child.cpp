// Child processes on POSIX: posix_spawn with drained pipes, and a double-fork detached start.
#include "os/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "fd.h"
#include "os/output_head.h"
#include "os/path.h"

// Runs other programs in two ways: run_child waits and returns the exit code with the head of each
// output stream, while start_detached_process lets go of the program once its exec has succeeded
// or failed. Both reject NUL bytes, resolve the program through find_program_on_path and build an
// argv that borrows the command's strings. run_child then spawns, drains the pipes and reaps the
// child, all against one deadline. The detached start forks twice and learns of a failed exec
// through a close-on-exec pipe.
extern char** environ;

namespace os {
namespace {

using Clock = std::chrono::steady_clock;

// The regular-file test matters because a folder's execute bit means it can be searched, so access
// alone would accept a folder.
bool is_executable_file(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The system calls take C strings, which end at the first NUL: an argument "a\0b" would reach the
// program as "a". Callers refuse such a command with EINVAL instead.
bool has_nul(const ChildCommand& c) {
  if (c.program.find('\0') != std::string::npos) return true;
  if (c.working_dir && c.working_dir->find('\0') != std::string::npos) return true;
  for (const auto& a : c.args)
    if (a.find('\0') != std::string::npos) return true;
  return false;
}

// The pointers refer to the command's own strings, so the command must stay alive and unchanged
// until the exec or spawn is done. The two extra slots are the program name in front and the null
// pointer that ends the list.
std::vector<char*> make_argv(const ChildCommand& c) {
  std::vector<char*> argv;
  argv.reserve(c.args.size() + 2);
  argv.push_back(const_cast<char*>(c.program.c_str()));
  for (const auto& a : c.args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

std::string errno_text(int err) {
  return std::strerror(err);
}

ChildResult not_started(int err) {
  ChildResult r;
  r.error = errno_text(err);
  return r;
}

// Every descriptor from 3 up is marked close-on-exec, so the program gets only 0, 1 and 2.
// Runs between fork and exec: async-signal-safe calls only.
void cloexec_from_3() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
  // Reached when the kernel refuses close_range or the headers lack it. An unknown limit (-1) or a
  // huge one becomes 65536, which keeps the loop short; numbers that are not open just make fcntl
  // fail harmlessly.
  long max = ::sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd)
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Continues after partial writes and interrupted calls, and gives up silently on other errors. It
// also runs in forked children, so it must stay free of allocation and locks.
void write_full(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Follows the shell convention: a normal exit with 3 gives 3, and death by SIGKILL (9) gives 128 +
// 9 = 137.
std::uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 255u;
}

// Spawn attributes shared by the captured run: default signal handling and mask, so a tray
// that ignores SIGPIPE does not hand that on; a group of its own when it may have to be ended.
struct SpawnAttr {
  posix_spawnattr_t attr{};
  bool ok = false;
  explicit SpawnAttr(bool own_group) {
    if (::posix_spawnattr_init(&attr) != 0) return;
    ok = true;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attr, &none);
    // The values set on attr take effect only when their flag is set here as well.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
      // Group 0 means a new group whose id is the child's own pid, which is what lets run_child
      // signal the child and its descendants in that group through -pid.
      flags |= POSIX_SPAWN_SETPGROUP;
      ::posix_spawnattr_setpgroup(&attr, 0);
    }
    ::posix_spawnattr_setflags(&attr, flags);
  }
  ~SpawnAttr() {
    if (ok) ::posix_spawnattr_destroy(&attr);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
};

struct FileActions {
  posix_spawn_file_actions_t fa{};
  bool ok = false;
  FileActions() { ok = ::posix_spawn_file_actions_init(&fa) == 0; }
  ~FileActions() {
    if (ok) ::posix_spawn_file_actions_destroy(&fa);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

// Reads both pipes until each ends or the deadline passes, keeping each one's head. False when
// the deadline passed.
bool drain(detail::UniqueFd& out_fd, detail::UniqueFd& err_fd, std::string& out, std::string& err,
           std::optional<Clock::time_point> deadline) {
  char buf[16384];
  detail::OutputHead out_head(&out, CHILD_OUTPUT_HEAD), err_head(&err, CHILD_OUTPUT_HEAD);
  // Both pipes must be served together: a child blocked on a full stderr pipe would never finish
  // stdout. Reading continues after a head is full for the same reason. With no capture both
  // descriptors are empty and the loop is skipped.
  while (out_fd || err_fd) {
    pollfd fds[2];
    nfds_t n = 0;
    detail::UniqueFd* owners[2];
    detail::OutputHead* sinks[2];
    if (out_fd) {
      fds[n] = {out_fd.get(), POLLIN, 0};
      owners[n] = &out_fd;
      sinks[n++] = &out_head;
    }
    if (err_fd) {
      fds[n] = {err_fd.get(), POLLIN, 0};
      owners[n] = &err_fd;
      sinks[n++] = &err_head;
    }
    int wait_ms = -1;
    if (deadline) {
      // Rounded up so that a remaining 0.4 ms waits 1 ms; rounding down would give 0 and report
      // the deadline as passed too early.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left.count() <= 0) return false;
      wait_ms = static_cast<int>(left.count());
    }
    const int ready = ::poll(fds, n, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    for (nfds_t i = 0; i < n; ++i) {
      // A hang-up sets revents too, even without POLLIN. The read then returns 0 and the
      // descriptor is closed, which takes it out of the next poll and finally ends the outer loop.
      if (fds[i].revents == 0) continue;
      const ssize_t got = detail::retry_eintr([&] { return ::read(fds[i].fd, buf, sizeof buf); });
      if (got > 0)
        sinks[i]->add(std::string_view(buf, static_cast<std::size_t>(got)));
      else
        owners[i]->reset();
    }
  }
  return true;
}

} // namespace

// A name with a slash is returned unchecked, so a missing file shows up only when the spawn or
// exec fails. Otherwise the first executable match in PATH order wins.
std::optional<std::string> find_program_on_path(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  if (name.find('/') != std::string::npos) return name;
  const char* path_env = std::getenv("PATH");
  if (path_env == nullptr) return std::nullopt;
  std::string_view rest(path_env);
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // Empty and relative entries stand for the current folder, which is never searched.
    if (path_is_absolute(dir)) {
      std::string candidate = path_join(dir, name);
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

ChildResult run_child(const ChildCommand& command, std::optional<std::chrono::milliseconds> limit) {
  ChildResult result;
  if (has_nul(command)) {
    result.error = errno_text(EINVAL);
    return result;
  }
  const auto resolved = find_program_on_path(command.program);
  if (!resolved) {
    result.error = errno_text(ENOENT);
    return result;
  }
  // Taken before the spawn, so starting, draining and waiting share one budget. The steady clock
  // keeps it unaffected by changes to the system time.
  std::optional<Clock::time_point> deadline;
  if (limit) deadline = Clock::now() + *limit;

  // Close-on-exec keeps these ends out of programs started at the same time by other threads; a
  // leaked write end would hold off end of stream. The dup2 copies made for the child do not
  // inherit the flag.
  detail::UniqueFd out_read, out_write, err_read, err_write;
  if (command.capture_output) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return not_started(errno);
    out_read.reset(p[0]);
    out_write.reset(p[1]);
    if (::pipe2(p, O_CLOEXEC) != 0) return not_started(errno);
    err_read.reset(p[0]);
    err_write.reset(p[1]);
  }

  FileActions actions;
  SpawnAttr attr(limit.has_value());
  if (!actions.ok || !attr.ok) return not_started(ENOMEM);
  ::posix_spawn_file_actions_addopen(&actions.fa, 0, "/dev/null", O_RDONLY, 0);
  if (command.capture_output) {
    ::posix_spawn_file_actions_adddup2(&actions.fa, out_write.get(), 1);
    ::posix_spawn_file_actions_adddup2(&actions.fa, err_write.get(), 2);
  } else {
    ::posix_spawn_file_actions_addopen(&actions.fa, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions.fa, 1, 2);
  }
  // Nothing else of ours reaches the child, descriptors opened without close-on-exec included.
  ::posix_spawn_file_actions_addclosefrom_np(&actions.fa, 3);
  if (command.working_dir)
    ::posix_spawn_file_actions_addchdir_np(&actions.fa, command.working_dir->c_str());

  auto argv = make_argv(command);
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, resolved->c_str(), &actions.fa, &attr.attr, argv.data(), environ);
  // Our copies of the write ends must go before draining, or the pipes would never report end of
  // stream.
  out_write.reset();
  err_write.reset();
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    result.error = errno_text(rc);
    return result;
  }

  bool in_time = drain(out_read, err_read, result.out, result.err, deadline);
  int status = 0;
  if (in_time && deadline) {
    // The streams ended; the child may still run, so its end is polled up to the deadline.
    for (;;) {
      const pid_t w = detail::retry_eintr([&] { return ::waitpid(pid, &status, WNOHANG); });
      if (w == pid) break;
      if (w < 0) return not_started(errno);
      if (Clock::now() >= *deadline) {
        in_time = false;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (in_time) {
      result.started = true;
      result.exit_code = exit_code_of(status);
      return result;
    }
  }
  if (!in_time) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait is for reaping the child, which would otherwise stay
    // a zombie.
    detail::retry_eintr([&] { return ::waitpid(pid, &status, 0); });
    result.timed_out = true;
    result.out.clear();
    result.err.clear();
    result.error = errno_text(ETIMEDOUT);
    return result;
  }
  // Without a limit there is nothing to poll for, so a blocking wait collects the child.
  if (detail::retry_eintr([&] { return ::waitpid(pid, &status, 0); }) < 0)
    return not_started(errno);
  result.started = true;
  result.exit_code = exit_code_of(status);
  return result;
}

Result<void> start_detached_process(const ChildCommand& command) {
  const auto fail = [](int err) { return Result<void>::fail(errno_text(err)); };
  if (has_nul(command)) return fail(EINVAL);
  const auto resolved = find_program_on_path(command.program);
  if (!resolved) return fail(ENOENT);
  // Everything that allocates is done before the fork: in a child forked from a threaded process,
  // another thread may have held the heap lock.
  auto argv = make_argv(command);
  const char* dir = command.working_dir ? command.working_dir->c_str() : nullptr;

  // A successful exec closes the write end and the parent reads 0 bytes. A failure in either child
  // sends its errno as one int, so the parent can return the real cause.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno);
  detail::UniqueFd report_read(report[0]);
  detail::UniqueFd report_write(report[1]);

  const pid_t child = ::fork();
  if (child < 0) return fail(errno);
  if (child == 0) {
    // First child: a new session, then the grandchild runs the program and we exit at once, so
    // the program is re-parented and never becomes our zombie.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        const int err = errno;
        write_full(report[1], &err, sizeof err);
      }
      ::_exit(0);
    }
    int err = 0;
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int null_out = ::open("/dev/null", O_WRONLY);
    if (null_in < 0 || null_out < 0 || ::dup2(null_in, 0) < 0 || ::dup2(null_out, 1) < 0 ||
        ::dup2(null_out, 2) < 0 || (dir != nullptr && ::chdir(dir) != 0)) {
      err = errno;
    } else {
      // Marking rather than closing keeps the report pipe usable if execve fails.
      cloexec_from_3();
      ::signal(SIGPIPE, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(resolved->c_str(), argv.data(), environ);
      err = errno;
    }
    write_full(report[1], &err, sizeof err);
    ::_exit(127);
  }
  // The parent's own write end would otherwise keep the read below from ever seeing end of stream.
  report_write.reset();
  int status = 0;
  detail::retry_eintr([&] { return ::waitpid(child, &status, 0); });
  int err = 0;
  const ssize_t n =
      detail::retry_eintr([&] { return ::read(report_read.get(), &err, sizeof err); });
  if (n == 0) return Result<void>::ok(); // end of stream: the exec closed the report pipe
  // An incomplete or zero report carries no usable cause, so ECHILD stands in for it.
  return fail(n == static_cast<ssize_t>(sizeof err) && err != 0 ? err : ECHILD);
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

} // namespace os
