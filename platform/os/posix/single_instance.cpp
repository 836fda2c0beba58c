// The single-instance guard on POSIX: an exclusive lock on a file in the user's runtime folder,
// and a Unix socket beside it on which later starts ask the first to show its window.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

using Clock = std::chrono::steady_clock;

// A later start gives up on a first instance that does not take its request within this time
// (stopped, say), and the first drops a client that has not sent it by then.
constexpr auto EXCHANGE_LIMIT = std::chrono::seconds(2);
// Clients served side by side; one more drops the oldest.
constexpr std::size_t MAX_CLIENTS = 16;

int ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

void ask_running_instance(const std::string& socket_path) {
  sockaddr_un addr{};
  if (!fill_address(addr, socket_path)) return;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  const auto deadline = Clock::now() + EXCHANGE_LIMIT;
  // A Unix socket refuses at once with EAGAIN while the listener's queue is full; a first
  // instance that is still starting has no listener yet. Either way nothing is shown in the end.
  bool connected = false;
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      connected = true;
      break;
    }
    if ((errno != EAGAIN && errno != EINTR) || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::size_t sent = 0;
  while (connected && sent < sizeof SHOW_REQUEST - 1) {
    const ssize_t n = send(fd, SHOW_REQUEST + sent, sizeof SHOW_REQUEST - 1 - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    pollfd writable{fd, POLLOUT, 0};
    if (n == 0 || errno != EAGAIN || poll(&writable, 1, ms_until(deadline)) <= 0) break;
  }
  close(fd);
}

// Serves later starts' requests side by side, so one that never sends cannot hold up the next.
void serve_activation_requests(int listen_fd, const std::function<void()>& activate) {
  struct Client {
    int fd;
    Clock::time_point deadline;
    std::string got;
  };
  std::deque<Client> clients;
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign(1, pollfd{listen_fd, POLLIN, 0});
    int wait_ms = -1;
    for (const auto& c : clients) {
      fds.push_back(pollfd{c.fd, POLLIN, 0});
      const int left = ms_until(c.deadline);
      wait_ms = wait_ms < 0 ? left : std::min(wait_ms, left);
    }
    if (poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) return;

    const auto now = Clock::now();
    std::deque<Client> open;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      bool done = now >= c.deadline;
      if (fds[i + 1].revents != 0) {
        char buffer[sizeof SHOW_REQUEST];
        const ssize_t n = read(c.fd, buffer, sizeof SHOW_REQUEST - 1 - c.got.size());
        if (n > 0) c.got.append(buffer, static_cast<std::size_t>(n));
        const std::string_view want(SHOW_REQUEST, sizeof SHOW_REQUEST - 1);
        if (n > 0 && c.got == want) {
          activate();
          done = true;
        } else if ((n < 0 && errno != EINTR && errno != EAGAIN) || n == 0 ||
                   !want.starts_with(c.got)) {
          done = true;
        }
      }
      if (done)
        close(c.fd);
      else
        open.push_back(std::move(c));
    }
    clients.swap(open);

    if ((fds[0].revents & POLLIN) == 0) continue;
    const int conn = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
      return;
    }
    if (clients.size() == MAX_CLIENTS) {
      close(clients.front().fd);
      clients.pop_front();
    }
    clients.push_back(Client{conn, Clock::now() + EXCHANGE_LIMIT, {}});
  }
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
      serve_activation_requests(fd, activate);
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
    listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
