// SIGTERM, SIGINT and SIGHUP turned into a readable descriptor (the self-pipe), for an event loop to watch.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "os/exit.h"

namespace os {
namespace {

int QUIT_PIPE[2] = {-1, -1};

// Only async-signal-safe calls: one byte into the pipe, errno left as it was.
void on_quit_signal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(QUIT_PIPE[1], &byte, 1);
  errno = saved;
}

} // namespace

int quit_signal_fd() {
  static const int fd = [] {
    if (::pipe2(QUIT_PIPE, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    const bool term = ::sigaction(SIGTERM, &action, nullptr) == 0;
    const bool interrupt = ::sigaction(SIGINT, &action, nullptr) == 0;
    // A closed terminal or a logout; a start under nohup, which ignores it, keeps ignoring it.
    struct sigaction hangup {};
    if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
      (void)::sigaction(SIGHUP, &action, nullptr);
    return term || interrupt ? QUIT_PIPE[0] : -1;
  }();
  return fd;
}

void drain_quit_signals(int fd) {
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

} // namespace os
