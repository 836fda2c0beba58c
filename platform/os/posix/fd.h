// A descriptor closed on scope exit, and retrying syscall helpers.
#pragma once

#include <unistd.h>

#include <cerrno>

namespace os::detail {

// Owns one descriptor, with -1 or any negative number meaning none. Moving empties the source, so
// one object closes it. reset closes the old descriptor first, so never pass it the one already
// held.
class UniqueFd {
public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_;
};

// Repeats f while a signal interrupts it, so f must be repeatable and report failure as a negative
// result with errno.
template <class F> auto retry_eintr(F f) {
  for (;;) {
    auto r = f();
    if (!(r < 0 && errno == EINTR)) return r;
  }
}

} // namespace os::detail
