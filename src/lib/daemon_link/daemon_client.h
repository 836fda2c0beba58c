// The tray's two hand-written loopback exchanges with the daemon: health probe and abort.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "daemon_link/link_bounds.h"
#include "result.h"

namespace tray {

// Whether the first read of a "/health" reply shows status 200 (" 200 " anywhere in it).
bool health_reply_ok(std::string_view first_read);

// GET /health on 127.0.0.1:port; any failure is false.
bool daemon_health_ok(std::uint16_t port, const LinkBounds& bounds = LINK_BOUNDS);

// POST /abort with the lock file's token; the raw reply (status not examined, cut at the bounds'
// time and size) or a message.
Result<std::string> send_emergency_abort(const LinkBounds& bounds = LINK_BOUNDS);

} // namespace tray
