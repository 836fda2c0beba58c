// The tray's native code shares the one Result type of every layer.
#pragma once

#include "os/result.h"

namespace tray {

template <class T> using Result = os::Result<T>;

} // namespace tray
