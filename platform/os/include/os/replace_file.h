// Whole-file replacement that survives a power loss: the new bytes reach the disk before they
// take the old file's place, so a reader finds the old file or the new one, never an empty one.
#pragma once

#include <string>
#include <string_view>

#include "os/result.h"

namespace os {

// Puts a new file holding data at the path and flushes it to the disk. Whatever stood there (a
// stale file, a link, a FIFO) is removed first, never followed or opened; a folder stays and the
// write fails. A failed write leaves nothing at the path.
Result<void> write_file_synced(const std::string& path, std::string_view data);

// Puts from in the place of to in one step, replacing an existing to; from should have been
// written with write_file_synced. The rename itself is flushed too where the system allows.
Result<void> replace_file(const std::string& from, const std::string& to);

// Deletes the file if it can; for clean-ups whose failure changes nothing for the caller.
void remove_file(const std::string& path);

} // namespace os
