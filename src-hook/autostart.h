// Starting the daemon in the background when a hook event cannot reach it.
#pragma once

#include <cstdint>
#include <string>

namespace hook {

// At most one start per lock folder in 10 seconds; never waits, reports nothing.
void try_autostart_daemon();

// Creates or empties the stamp and writes the one byte "1".
bool write_autostart_stamp(const std::string& path);

// Whether a stamp written at stamp_time holds a start back at now (both 100-ns file times).
bool stamp_is_fresh(std::int64_t stamp_time, std::int64_t now);

} // namespace hook
