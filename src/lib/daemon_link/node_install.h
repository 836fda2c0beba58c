// Installing the Node.js LTS release through winget when no usable node is there.
#pragma once

#include <array>

namespace tray {

// winget's arguments, in this order.
inline constexpr std::array<const char*, 6> WINGET_INSTALL_ARGS = {"install",
                                                                   "-e",
                                                                   "--id",
                                                                   "OpenJS.NodeJS.LTS",
                                                                   "--accept-source-agreements",
                                                                   "--accept-package-agreements"};

// True when Node.js 22 or later answers at the end; blocks while winget runs (no time-out).
bool install_node_lts();

} // namespace tray
