// Test helper: a loopback stand-in for a daemon whose answer to the abort never ends.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace zok_test {

// Reads what the tray sends until the end of its abort request (headers, then the body "{}"), or
// until the peer stops, or nothing comes for 20 s.
inline std::string read_abort_request(int connection) {
  std::string request;
  char buf[1024];
  while (request.find("\r\n\r\n{}") == std::string::npos) {
    pollfd q{connection, POLLIN, 0};
    if (::poll(&q, 1, 20'000) != 1) break;
    const ssize_t n = ::recv(connection, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  return request;
}

// A daemon that takes the abort and then answers without end: every `gap` a chunk, until the
// tray hangs up (or 30 s have passed). Keeps what it sent.
class EndlessPeer {
public:
  EndlessPeer(std::chrono::milliseconds gap, std::size_t chunk) : gap_(gap), chunk_(chunk) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EndlessPeer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  // Once the tray has hung up.
  const std::string& sent() {
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

private:
  void serve() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 30'000) != 1) return;
    const int c = ::accept(listener_, nullptr, nullptr);
    (void)read_abort_request(c);
    std::string next = "HTTP/1.1 200 OK\r\n";
    char fill = 'a';
    while (std::chrono::steady_clock::now() < give_up) {
      if (::send(c, next.data(), next.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(next.size()))
        break;
      sent_ += next;
      next.assign(chunk_, fill);
      fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
      if (gap_.count() > 0) std::this_thread::sleep_for(gap_);
    }
    ::close(c);
  }

  std::chrono::milliseconds gap_;
  std::size_t chunk_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::string sent_;
  std::thread thread_;
};

} // namespace zok_test
