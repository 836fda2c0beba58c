// Files on Windows: opened sharing read, write and delete, so the daemon may replace them.
#include "os/fs.h"

#include "os/path.h"
#include "win.h"

namespace os {
namespace {

// Reads, writes, checks and creates files and folders by path through Win32 calls. Each function
// first converts its path to UTF-16, and a path that will not convert ends like any other failure:
// an empty optional or false, with no reason given. The two functions that open a file keep it in
// a win::UniqueHandle, so their early returns close it too. No state is kept between calls.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD MAX_CHUNK = 1u << 20;

} // namespace

std::optional<std::string> read_file(const std::string& path, std::size_t max_bytes) {
  const auto wide = win::to_wide(path);
  if (!wide) return std::nullopt;
  win::UniqueHandle file(::CreateFileW(wide->c_str(), GENERIC_READ, SHARE_ALL, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  // Devices and pipes ("CON", "\\.\pipe\...") would block or never end: files on disk only.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return std::nullopt;
  std::string out;
  std::string chunk(16384, '\0');
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
      return std::nullopt;
    if (got == 0) return out;
    // The limit is tested before appending, so out never exceeds max_bytes. With a limit of 16384,
    // a file of that size passes, while one byte more makes the second read give 1, and 16385 is
    // refused.
    if (out.size() + got > max_bytes) return std::nullopt;
    out.append(chunk.data(), got);
  }
}

std::optional<std::int64_t> file_mtime(const std::string& path) {
  const auto wide = win::to_wide(path);
  if (!wide) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  // These are the same ticks filetime_now returns, so the two values can be compared.
  return win::filetime_ticks(data.ftLastWriteTime);
}

bool write_file(const std::string& path, std::string_view data) {
  const auto wide = win::to_wide(path);
  if (!wide) return false;
  // CREATE_ALWAYS empties an existing file, so empty data leaves an empty file and returns true.
  win::UniqueHandle file(::CreateFileW(wide->c_str(), GENERIC_WRITE, SHARE_ALL, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  while (!data.empty()) {
    const DWORD want = data.size() > MAX_CHUNK ? MAX_CHUNK : static_cast<DWORD>(data.size());
    DWORD wrote = 0;
    // A write of 0 bytes counts as failure, since data would never shrink and the loop would not
    // end.
    if (!::WriteFile(file.get(), data.data(), want, &wrote, nullptr) || wrote == 0) return false;
    data.remove_prefix(wrote);
  }
  return true;
}

bool is_regular_file(const std::string& path) {
  const auto wide = win::to_wide(path);
  if (!wide) return false;
  const auto attrs = win::followed_attributes(*wide);
  return attrs && (*attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool create_directories(const std::string& path) {
  const auto wide = win::to_wide(path);
  if (!wide) return false;
  const auto is_dir = [&] {
    const DWORD attrs = ::GetFileAttributesW(wide->c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  };
  // Besides saving work, this ends the climb through the parents at the first folder that exists.
  if (is_dir()) return true;
  // Parents first; a failure there shows up as the create below failing.
  if (const auto parent = path_parent(path); parent && !parent->empty() && *parent != path)
    create_directories(*parent);
  if (::CreateDirectoryW(wide->c_str(), nullptr)) return true;
  // Another process may have made the folder since the first check. The same error also comes when
  // a plain file has that name, hence the second is_dir.
  return ::GetLastError() == ERROR_ALREADY_EXISTS && is_dir();
}

} // namespace os
