// Child processes: captured runs with an optional bound, and detached starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/result.h"

namespace os {

// Every child gets standard input on the null device and no console window; environment and
// (unless working_dir is given) the working folder are inherited.
struct ChildCommand {
  std::string program; // a path, or a bare name: searched as find_program does on Windows,
                       // on PATH only elsewhere
  std::vector<std::string> args;
  std::optional<std::string> working_dir;
  bool capture_output = true; // false: standard output and error on the null device too
};

// How much of each captured stream a run keeps: plenty for a version or a failure line, and a
// child that writes without end costs us no more than this.
inline constexpr std::size_t CHILD_OUTPUT_HEAD = 64 * 1024;

struct ChildResult {
  bool started = false;        // false also when the run was ended for passing its limit
  bool timed_out = false;      // the limit passed; the child was ended
  std::uint32_t exit_code = 0; // POSIX: the exit status, or 128 + the signal number
  // The first CHILD_OUTPUT_HEAD bytes of each stream. Where the stream goes on past them, a
  // UTF-8 sequence split by the cut is left out, so the head may be up to 3 bytes shorter.
  std::string out;
  std::string err;
  std::string error; // why it did not start or could not be waited for
};

// Runs the command to its end, draining both output streams side by side: each keeps its head,
// and what comes after is read and dropped, so the child never waits on a full pipe. Without a
// limit it waits as long as the child runs and its streams stay open; with one, a child still
// running or a stream still open then is ended (with what the child started) and the result
// counts as not started. A text that the system cannot take unchanged (a NUL, or bytes that are not
// UTF-8 on Windows) is refused: not started.
ChildResult run_child(const ChildCommand& command,
                      std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Starts the command detached: its own session (CREATE_NO_WINDOW | DETACHED_PROCESS on Windows),
// all three standard streams on the null device, no other handle inherited, never waited for and
// never left as a zombie. capture_output is ignored. The system's error text when it cannot be
// started (the exec error included).
Result<void> start_detached_process(const ChildCommand& command);

// A name with a folder part is returned as it is; a bare name is looked for only in the absolute
// entries of PATH (with ".exe" added on Windows when it has no extension), never in the current
// folder or beside this executable. find_program (os/process.h) ends in this search.
std::optional<std::string> find_program_on_path(const std::string& name);

// Anything at the path, a folder included (links followed: a dangling link is nothing).
bool path_exists(const std::string& path);

} // namespace os
