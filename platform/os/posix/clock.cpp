// The wall clock and process id on POSIX.
#include "os/clock.h"

#include <time.h>
#include <unistd.h>

namespace os {

std::int64_t filetime_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // Seconds since 1601 = since 1970 + 11644473600; a clock before 1601 cannot be represented.
  return (static_cast<std::int64_t>(ts.tv_sec) + 11644473600LL) * 10000000LL + ts.tv_nsec / 100;
}

std::uint32_t process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

} // namespace os
