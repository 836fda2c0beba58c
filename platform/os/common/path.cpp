// Path rules of both platforms, as pure functions so each is testable everywhere.
#include "os/path.h"

namespace os {
namespace {

bool is_sep_win(char c) {
  return c == '\\' || c == '/';
}

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of the Windows prefix that no parent can strip: "C:", "C:\", "\\server\share\", "\".
std::size_t win_root_length(std::string_view p) {
  if (p.size() >= 2 && is_drive_letter(p[0]) && p[1] == ':') {
    return (p.size() >= 3 && is_sep_win(p[2])) ? 3 : 2;
  }
  if (p.size() >= 2 && is_sep_win(p[0]) && is_sep_win(p[1])) {
    // UNC: \\server\share\ (and \\.\pipe\ style device paths)
    std::size_t i = 2;
    for (int part = 0; part < 2 && i <= p.size(); ++part) {
      while (i < p.size() && !is_sep_win(p[i]))
        ++i;
      if (i < p.size()) ++i;
    }
    return i;
  }
  if (!p.empty() && is_sep_win(p[0])) return 1;
  return 0;
}

} // namespace

std::string path_join_posix(std::string_view base, std::string_view part) {
  std::string out(base);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(part);
  return out;
}

std::string path_join_win32(std::string_view base, std::string_view part) {
  std::string out(base);
  const bool bare_drive = out.size() == 2 && is_drive_letter(out[0]) && out[1] == ':';
  if (!out.empty() && !is_sep_win(out.back()) && !bare_drive) out.push_back('\\');
  out.append(part);
  return out;
}

std::optional<std::string> path_parent_posix(std::string_view p) {
  if (p.empty()) return std::nullopt;
  std::size_t end = p.size();
  while (end > 0 && p[end - 1] == '/')
    --end;
  if (end == 0) return std::nullopt; // "/" or "///"
  const std::size_t slash = p.rfind('/', end - 1);
  if (slash == std::string_view::npos) return std::string();
  std::size_t keep = slash;
  while (keep > 0 && p[keep - 1] == '/')
    --keep;
  if (keep == 0) return std::string("/");
  return std::string(p.substr(0, keep));
}

std::optional<std::string> path_parent_win32(std::string_view p) {
  if (p.empty()) return std::nullopt;
  const std::size_t root = win_root_length(p);
  std::size_t end = p.size();
  while (end > root && is_sep_win(p[end - 1]))
    --end;
  if (end <= root) return std::nullopt; // only a root or a drive
  std::size_t i = end;
  while (i > root && !is_sep_win(p[i - 1]))
    --i;
  // i is just after the last separator (or the root's end)
  std::size_t keep = i;
  while (keep > root && is_sep_win(p[keep - 1]))
    --keep;
  return std::string(p.substr(0, keep));
}

bool path_is_absolute_posix(std::string_view p) {
  return !p.empty() && p[0] == '/';
}

bool path_is_absolute_win32(std::string_view p) {
  if (p.size() >= 3 && is_drive_letter(p[0]) && p[1] == ':' && is_sep_win(p[2])) return true;
  return p.size() >= 2 && is_sep_win(p[0]) && is_sep_win(p[1]);
}

} // namespace os
