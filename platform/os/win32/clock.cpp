// The precise wall clock and the process id on Windows.
#include "os/clock.h"

#include "win.h"

namespace os {

std::int64_t filetime_now() {
  FILETIME ft{};
  ::GetSystemTimePreciseAsFileTime(&ft);
  return win::filetime_ticks(ft);
}

std::uint32_t process_id() {
  return ::GetCurrentProcessId();
}

} // namespace os
