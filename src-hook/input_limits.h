// Size bounds of the relay's inputs: standard input, the daemon's answer and the files it reads.
#pragma once

#include <cstddef>

namespace hook {

// Reaching this ends the run like a failed read.
inline constexpr std::size_t MAX_INPUT_BYTES = std::size_t{64} << 20;

} // namespace hook
