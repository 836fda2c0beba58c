// Connecting the IDE by running the runtime's command-line "install" step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace tray {

// Lines of the failure message are cut to this many Unicode scalar values.
inline constexpr std::size_t FAILURE_LINE_LIMIT = 180;

// "runtime/src/cli/zok.ts" beside the executable, else "src/cli/zok.ts" in the executable's
// folder or its nearest ancestor; regular files only.
std::optional<std::string> find_cli_script(const std::string& exe_dir);

// "exit code: N", or "exit code: 0x…" in lowercase hex when bit 31 is set.
std::string exit_status_text(std::uint32_t code);

// The first non-blank line of err, then of out, cut to FAILURE_LINE_LIMIT, with the status text.
std::string install_failure_message(std::string_view err, std::string_view out, std::uint32_t code);

// The success or failure message for the user; blocks while node runs (no time-out).
Result<std::string> register_ide_connection();

} // namespace tray
