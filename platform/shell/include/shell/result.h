// The shell layer's Result is the one of every layer.
#pragma once

#include "os/result.h"

namespace shell {

template <class T> using Result = os::Result<T>;

} // namespace shell
