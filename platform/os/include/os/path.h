// Path joining and parents, with both platforms' rules available for tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace os {

// Appends part after one separator, unless base is empty, already ends in a separator, or (on
// Windows) is a bare drive designator such as "D:".
std::string path_join_posix(std::string_view base, std::string_view part);
std::string path_join_win32(std::string_view base, std::string_view part);

// The path without its last component: "" for a bare name, none for a root (or a bare drive).
std::optional<std::string> path_parent_posix(std::string_view path);
std::optional<std::string> path_parent_win32(std::string_view path);

bool path_is_absolute_posix(std::string_view path);
bool path_is_absolute_win32(std::string_view path);

#ifdef _WIN32
inline std::string path_join(std::string_view b, std::string_view p) {
  return path_join_win32(b, p);
}
inline std::optional<std::string> path_parent(std::string_view p) {
  return path_parent_win32(p);
}
inline bool path_is_absolute(std::string_view p) {
  return path_is_absolute_win32(p);
}
#else
inline std::string path_join(std::string_view b, std::string_view p) {
  return path_join_posix(b, p);
}
inline std::optional<std::string> path_parent(std::string_view p) {
  return path_parent_posix(p);
}
inline bool path_is_absolute(std::string_view p) {
  return path_is_absolute_posix(p);
}
#endif

} // namespace os
