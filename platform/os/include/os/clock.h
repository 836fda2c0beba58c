// The precise wall clock and the process id.
#pragma once

#include <cstdint>

namespace os {

// 100-ns ticks since 1601-01-01 UTC, read once per call.
std::int64_t filetime_now();

std::uint32_t process_id();

} // namespace os
