// The single-instance guard on POSIX: an exclusive lock on a file in the user's runtime folder,
// and a Unix socket beside it on which later starts ask the first to show its window.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "os/single_instance.h"

namespace os {
namespace {

constexpr char SHOW_REQUEST[] = "show\n";

// XDG_RUNTIME_DIR, else a folder of our own under /tmp that only we may enter.
std::string runtime_folder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) return xdg;
  const std::string dir = "/tmp/zok-runtime-" + std::to_string(geteuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // Another user could have made the folder first to catch our socket: refuse it then.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return dir;
}

// "Local\Name" is a namespace prefix, not a folder.
std::string file_stem(std::string_view mutex_name) {
  std::string stem(mutex_name);
  for (char& c : stem)
    if (c == '\\' || c == '/') c = '_';
  return stem;
}

bool fill_address(sockaddr_un& addr, const std::string& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

void ask_running_instance(const std::string& socket_path) {
  sockaddr_un addr{};
  if (!fill_address(addr, socket_path)) return;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // A first instance that is still starting has no listener yet: then nothing is shown.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
    (void)!write(fd, SHOW_REQUEST, sizeof SHOW_REQUEST - 1);
  close(fd);
}

class PosixGuard final : public InstanceGuard {
public:
  PosixGuard(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
  // The lock is held until the process ends, as the system releases it then.
  ~PosixGuard() override = default;

  void listen_for_activation(std::function<void()> activate) override {
    if (listen_fd_ < 0 || listening_) return;
    listening_ = true;
    std::thread([fd = listen_fd_, activate = std::move(activate)] {
      for (;;) {
        const int conn = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          return;
        }
        char buffer[sizeof SHOW_REQUEST] = {};
        const ssize_t n = read(conn, buffer, sizeof buffer - 1);
        close(conn);
        if (n == static_cast<ssize_t>(sizeof SHOW_REQUEST - 1) &&
            std::memcmp(buffer, SHOW_REQUEST, sizeof SHOW_REQUEST - 1) == 0)
          activate();
      }
    }).detach();
  }

private:
  int lock_fd_;
  int listen_fd_;
  bool listening_ = false;
};

} // namespace

InstanceClaim claim_single_instance(std::string_view mutex_name, std::string_view) {
  InstanceClaim claim;
  const std::string folder = runtime_folder();
  if (folder.empty()) return claim;
  const std::string base = folder + "/" + file_stem(mutex_name);
  const std::string socket_path = base + ".sock";

  // Close-on-exec, so that no program the tray starts (the daemon above all) keeps the lock.
  const int lock_fd = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return claim;
  if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(lock_fd);
    if (held) {
      ask_running_instance(socket_path);
      claim.outcome = InstanceClaim::Outcome::AlreadyRunning;
    }
    return claim;
  }

  // Only the lock holder gets here, so a socket file left over is stale.
  int listen_fd = -1;
  sockaddr_un addr{};
  if (fill_address(addr, socket_path)) {
    unlink(socket_path.c_str());
    listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd >= 0 &&
        (bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
         listen(listen_fd, 8) != 0)) {
      close(listen_fd);
      listen_fd = -1;
    }
  }
  claim.outcome = InstanceClaim::Outcome::First;
  claim.guard = std::make_unique<PosixGuard>(lock_fd, listen_fd);
  return claim;
}

} // namespace os
