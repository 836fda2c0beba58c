// Durable whole-file replacement on Windows: FlushFileBuffers, then MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
#include "os/replace_file.h"

#include "win.h"

namespace os {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD MAX_CHUNK = 1u << 20;

Result<void> fail_code(const std::string& what, DWORD code) {
  return Result<void>::fail(what + ": " + win::system_error_text(code) + " (os error " +
                            std::to_string(code) + ")");
}

Result<void> not_unicode(const std::string& path) {
  return Result<void>::fail(path + ": the path is not valid UTF-8");
}

} // namespace

Result<void> write_file_synced(const std::string& path, std::string_view data) {
  const auto wide = win::to_wide(path);
  if (!wide) return not_unicode(path);
  // Whatever stands at the path goes first (a link itself, not its target), and the create is
  // exclusive and opens a reparse point as itself: nothing is ever written through a link.
  (void)::DeleteFileW(wide->c_str());
  win::UniqueHandle file(::CreateFileW(wide->c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
  if (!file) return fail_code(path, ::GetLastError());
  // From here a failure (a full disk) takes the new file away again.
  const auto failed = [&](Result<void> why) {
    file.reset();
    (void)::DeleteFileW(wide->c_str());
    return why;
  };
  if (::GetFileType(file.get()) != FILE_TYPE_DISK)
    return failed(Result<void>::fail(path + ": not a file on a disk"));
  while (!data.empty()) {
    const DWORD want = data.size() > MAX_CHUNK ? MAX_CHUNK : static_cast<DWORD>(data.size());
    DWORD wrote = 0;
    if (!::WriteFile(file.get(), data.data(), want, &wrote, nullptr))
      return failed(fail_code(path, ::GetLastError()));
    if (wrote == 0) return failed(Result<void>::fail(path + ": nothing written"));
    data.remove_prefix(wrote);
  }
  if (!::FlushFileBuffers(file.get())) return failed(fail_code(path, ::GetLastError()));
  return Result<void>::ok();
}

Result<void> replace_file(const std::string& from, const std::string& to) {
  const auto wide_from = win::to_wide(from);
  if (!wide_from) return not_unicode(from);
  const auto wide_to = win::to_wide(to);
  if (!wide_to) return not_unicode(to);
  if (!::MoveFileExW(wide_from->c_str(), wide_to->c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail_code(from + " -> " + to, ::GetLastError());
  return Result<void>::ok();
}

void remove_file(const std::string& path) {
  if (const auto wide = win::to_wide(path)) (void)::DeleteFileW(wide->c_str());
}

} // namespace os
