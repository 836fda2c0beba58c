// The icon images linked into the program at build time (generated from icons/*.png).
#pragma once

#include <span>

#include "os/icon.h"

namespace context {

std::span<const os::EmbeddedIconImage> embedded_icon_images();

} // namespace context
