// Finding programs, and a command interpreter that shares our streams.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace os {

// Resolves a program: a name with a folder part is a path; a bare name is looked for in this
// executable's folder, on Windows then in the system folder and the Windows folder (with ".exe"
// added to a name without a dot), and last on PATH (find_program_on_path). The current folder is
// never searched for a bare name. On Windows the tray's children are found the same way.
std::optional<std::string> find_program(const std::string& name);

// A program's file name from its bare name: "node.exe" for "node" on Windows, "node" elsewhere.
std::string executable_file_name(std::string_view name);

// Where programs for every user of the machine are installed: "C:\Program Files" on Windows, its
// default (the ProgramFiles variable is not read); none where the system has no such folder.
std::optional<std::string> program_files_dir();

// Runs one command line through the command interpreter ("cmd /d /s /c" on Windows, /bin/sh -c
// elsewhere), sharing our console and standard streams, and waits without a time-out. None when
// it cannot be started or waited for.
std::optional<int> run_shell_command(const std::string& command);

// The current folder as UTF-8; none when unreadable or not Unicode text.
std::optional<std::string> current_dir();

// This executable's full path.
std::optional<std::string> executable_path();

} // namespace os
