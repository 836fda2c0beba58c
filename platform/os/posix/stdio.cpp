// Command line and standard streams on POSIX.
#include "os/stdio.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "fd.h"
#include "os/utf8.h"

namespace os {
namespace {
// Readies the process's standard descriptors and SIGPIPE handling, keeps main's arguments, and
// moves bytes through stdin and stdout. command_line sees no arguments until set_main_args has
// run, and only the argv pointer is kept, so the array must stay valid.
int g_argc = 0;
char** g_argv = nullptr;
} // namespace

void init_process() {
  ::signal(SIGPIPE, SIG_IGN);
  // open() returns the lowest free descriptor, so going upwards normally fills each gap directly.
  // A gap left open could be taken by a later file or socket, which would then receive the
  // program's output.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
  }
}

void set_main_args(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

CommandLine command_line() {
  CommandLine cl;
  for (int i = 1; i < g_argc; ++i) {
    std::string_view a(g_argv[i]);
    if (!is_valid_utf8(a)) cl.all_unicode = false;
    cl.args.emplace_back(a);
  }
  return cl;
}

std::optional<std::string> read_stdin(std::size_t max_bytes) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = detail::retry_eintr([&] { return ::read(0, buf, sizeof buf); });
    if (n < 0) {
      if (errno == EBADF && out.empty()) return out; // no usable handle: an empty input
      return std::nullopt;
    }
    if (n == 0) return out;
    // Exactly max_bytes is accepted; one byte more rejects the whole input instead of cutting it.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return std::nullopt;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

void write_stdout(std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = detail::retry_eintr([&] { return ::write(1, data.data(), data.size()); });
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

} // namespace os
