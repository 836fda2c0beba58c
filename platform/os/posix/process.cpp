// Program search, detached starts and the shell on POSIX.
#include "os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "os/utf8.h"
#include "fd.h"
#include "os/env.h"
#include "os/path.h"

extern char** environ;

namespace os {
namespace {

bool is_executable_file(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Every descriptor from 3 up is marked close-on-exec, so the program gets only 0, 1 and 2.
// Runs between fork and exec: async-signal-safe calls only.
void cloexec_from_3() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) == 0) return;
#endif
  long max = ::sysconf(_SC_OPEN_MAX);
  if (max < 0 || max > 65536) max = 65536;
  for (int fd = 3; fd < max; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

bool write_full(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  if (name.find('/') != std::string::npos) return name;
  if (auto self = executable_path()) {
    if (auto dir = path_parent(*self)) {
      std::string candidate = path_join(*dir, name);
      if (is_executable_file(candidate)) return candidate;
    }
  }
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

bool spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  const auto resolved = find_program(program);
  if (!resolved) return false;
  for (const auto& a : args)
    if (a.find('\0') != std::string::npos) return false;

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  detail::UniqueFd report_read(report[0]);
  detail::UniqueFd report_write(report[1]);

  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // First child: a new session, then the grandchild runs the program and we exit at once, so
    // the program is re-parented and never becomes our zombie.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int null_out = ::open("/dev/null", O_WRONLY);
    int err = 0;
    if (null_in < 0 || null_out < 0 || ::dup2(null_in, 0) < 0 || ::dup2(null_out, 1) < 0 ||
        ::dup2(null_out, 2) < 0) {
      err = errno;
    } else {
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
  report_write.reset();
  int status = 0;
  detail::retry_eintr([&] { return ::waitpid(child, &status, 0); });
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  int err = 0;
  const ssize_t n =
      detail::retry_eintr([&] { return ::read(report_read.get(), &err, sizeof err); });
  return n == 0;  // end of stream: the exec closed the report pipe
}

std::optional<int> run_shell_command(const std::string& command) {
  if (command.find('\0') != std::string::npos) return std::nullopt;
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};

  posix_spawnattr_t attr;
  if (::posix_spawnattr_init(&attr) != 0) return std::nullopt;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, "/bin/sh", nullptr, &attr, const_cast<char**>(argv), environ);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::nullopt;

  int status = 0;
  if (detail::retry_eintr([&] { return ::waitpid(pid, &status, 0); }) < 0) return std::nullopt;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

std::optional<std::string> current_dir() {
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::strlen(buf.c_str()));
      if (!detail::is_valid_utf8(buf)) return std::nullopt;
      return buf;
    }
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::string> executable_path() {
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

}  // namespace os
