// Durable whole-file replacement on POSIX: fsync of the file, rename, fsync of its folder.
#include "os/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fd.h"
#include "os/path.h"

namespace os {
namespace {

Result<void> fail_errno(const std::string& what) {
  return Result<void>::fail(what + ": " + std::strerror(errno));
}

// A rename is only durable once its folder's entry is on the disk.
void sync_folder_of(const std::string& path) {
  const auto parent = path_parent(path);
  const std::string folder = parent && !parent->empty() ? *parent : ".";
  detail::UniqueFd fd(detail::retry_eintr(
      [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
  if (fd) (void)::fsync(fd.get());
}

} // namespace

Result<void> write_file_synced(const std::string& path, std::string_view data) {
  // Whatever stands at the path goes first, unopened, and the create is exclusive: a link is
  // never followed and a FIFO never waited on. What cannot be removed makes the create fail.
  (void)::unlink(path.c_str());
  detail::UniqueFd fd(detail::retry_eintr([&] {
    return ::open(path.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                  0600);
  }));
  if (!fd) return fail_errno(path);
  // From here a failure (a full disk) takes the new file away again.
  const auto failed = [&](Result<void> why) {
    fd.reset();
    (void)::unlink(path.c_str());
    return why;
  };
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = detail::retry_eintr(
        [&] { return ::write(fd.get(), data.data() + done, data.size() - done); });
    if (n < 0) return failed(fail_errno(path));
    if (n == 0) return failed(Result<void>::fail(path + ": nothing written"));
    done += static_cast<std::size_t>(n);
  }
  if (detail::retry_eintr([&] { return ::fsync(fd.get()); }) != 0) return failed(fail_errno(path));
  if (::close(fd.release()) != 0) return failed(fail_errno(path));
  return Result<void>::ok();
}

Result<void> replace_file(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail_errno(from + " -> " + to);
  // The replacement has happened; a folder that cannot be flushed does not undo it.
  sync_folder_of(to);
  return Result<void>::ok();
}

void remove_file(const std::string& path) {
  (void)::unlink(path.c_str());
}

} // namespace os
