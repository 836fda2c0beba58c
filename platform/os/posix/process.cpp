// Program search and the shell on POSIX.
#include "os/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "fd.h"
#include "os/child.h"
#include "os/env.h"
#include "os/path.h"
#include "os/utf8.h"

// Finds programs, runs a command through /bin/sh, and reports the current folder and the running
// executable. A bare program name is looked for beside the executable first and on PATH second, so
// the search depends on executable_path. Failures come back as an empty optional without the
// reason.
extern char** environ;

namespace os {
namespace {

bool is_executable_file(const std::string& p) {
  // Folders usually carry the execute bit too, hence the regular-file test; stat() follows links,
  // so a link to a program counts.
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> find_program(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return std::nullopt;
  // A name with a slash is taken as a path and returned unchecked, so a missing file only shows
  // when it is started.
  if (name.find('/') != std::string::npos) return name;
  if (auto self = executable_path()) {
    if (auto dir = path_parent(*self)) {
      std::string candidate = path_join(*dir, name);
      if (is_executable_file(candidate)) return candidate;
    }
  }
  return find_program_on_path(name);
}

std::string executable_file_name(std::string_view name) {
  return std::string(name);
}

std::optional<std::string> program_files_dir() {
  return std::nullopt;
}

std::optional<int> run_shell_command(const std::string& command) {
  if (command.find('\0') != std::string::npos) return std::nullopt;
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};

  posix_spawnattr_t attr;
  if (::posix_spawnattr_init(&attr) != 0) return std::nullopt;
  // An ignored SIGPIPE stays ignored across exec, and init_process ignores it here; without this
  // reset a pipeline's writer would not be ended by a reader that quits early.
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
  // The shell's own convention for a death by signal: SIGKILL, number 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

std::optional<std::string> current_dir() {
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::strlen(buf.c_str()));
      if (!is_valid_utf8(buf)) return std::nullopt;
      return buf;
    }
    // ERANGE means the buffer was too small. It doubles from 256 bytes, and the last try is made
    // with 2 MiB.
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::string> executable_path() {
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink() cuts a long target without an error, so a completely filled buffer counts as a
  // failure.
  if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return std::nullopt;
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

} // namespace os
