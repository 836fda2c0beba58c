// The process's command line and standard streams.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// Makes a broken pipe an error instead of a signal, and puts the null device on any standard
// stream that is closed at start, so no later handle can take its place.
void init_process();

struct CommandLine {
  std::vector<std::string> args; // UTF-8, the program's own name excluded
  bool all_unicode = true;       // false when some argument was not Unicode text
};

// POSIX needs main's argv; Windows reads the process command line itself.
void set_main_args(int argc, char** argv);
CommandLine command_line();

// Reads standard input to its end. A missing or invalid handle reads as empty; none on a read
// failure or when the input exceeds max_bytes.
std::optional<std::string> read_stdin(std::size_t max_bytes);

// Writes all bytes to standard output; failures are ignored.
void write_stdout(std::string_view data);

} // namespace os
