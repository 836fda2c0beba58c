// Ending the process, and the signals that ask it to end.
#pragma once

namespace os {

// Ends the process at once with code: the C streams are flushed, but no static destructor and
// no atexit handler runs, so threads still running never meet destroyed statics.
[[noreturn]] void end_process(int code);

// POSIX only: SIGTERM, SIGINT and SIGHUP (unless ignored from the start, as under nohup) no
// longer end the process but make this descriptor readable (installed once; the same descriptor
// after that). -1 when that cannot be set up.
int quit_signal_fd();
// Reads away what quit_signal_fd holds, so it waits for the next signal.
void drain_quit_signals(int fd);

} // namespace os
