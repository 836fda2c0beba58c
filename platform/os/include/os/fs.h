// Whole-file reads and writes, and file times.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// Reads a regular file whole, sharing read, write and delete access. None when the file is
// missing, unreadable, not a regular file, or larger than max_bytes.
std::optional<std::string> read_file(const std::string& path, std::size_t max_bytes);

// Last-write time as 100-ns ticks since 1601-01-01 UTC.
std::optional<std::int64_t> file_mtime(const std::string& path);

// Creates or empties the file and writes data whole.
bool write_file(const std::string& path, std::string_view data);

// Links followed: what the path finally names must be a file (not a folder or a device).
bool is_regular_file(const std::string& path);

// Creates the folder and every missing parent; true when a folder is there afterwards.
bool create_directories(const std::string& path);

} // namespace os
