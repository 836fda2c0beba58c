// Files on POSIX.
#include "os/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fd.h"
#include "os/path.h"

namespace os {
namespace {

// Reads, writes and inspects files by path, and creates folders with their missing parents.
// Failures come back as none or false without a cause. Path lookups follow symbolic links, and
// times are counted in 100 ns steps from 1601, the offset to 1970 being 11644473600 s * 10000000.
constexpr std::int64_t UNIX_EPOCH_AS_FILETIME = 116444736000000000LL;

// One second and 500 ns after 1970 gives the offset + 10000000 + 5; anything finer than 100 ns is
// dropped.
std::int64_t to_filetime(const timespec& ts) {
  return UNIX_EPOCH_AS_FILETIME + static_cast<std::int64_t>(ts.tv_sec) * 10000000LL +
         ts.tv_nsec / 100;
}

} // namespace

std::optional<std::string> read_file(const std::string& path, std::size_t max_bytes) {
  // Without O_NONBLOCK the open itself waits for ever on a FIFO with no writer; a regular file
  // reads the same either way.
  detail::UniqueFd fd(detail::retry_eintr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }));
  if (!fd) return std::nullopt;
  struct stat st {};
  // Checking the open descriptor, not the path, ensures the file tested is the file read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[16384];
  for (;;) {
    const ssize_t n = detail::retry_eintr([&] { return ::read(fd.get(), buf, sizeof buf); });
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    // Checked against the bytes really read, since a file can grow after fstat. With a limit of
    // 10, a file of 10 bytes passes and one of 11 gives none.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return std::nullopt;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::optional<std::int64_t> file_mtime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return to_filetime(st.st_mtim);
}

// An existing file is emptied on opening, so a failed write leaves it partly written. Mode 0600
// applies only to a newly created file.
bool write_file(const std::string& path, std::string_view data) {
  detail::UniqueFd fd(detail::retry_eintr(
      [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }));
  if (!fd) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = detail::retry_eintr(
        [&] { return ::write(fd.get(), data.data() + done, data.size() - done); });
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Recursion climbs to the nearest existing ancestor: for "a/b/c" with only "a" present, "a/b" is
// made first, then "a/b/c". Each new folder is open to its owner alone, and parents already made
// stay if a later step fails.
bool create_directories(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  // Parents first; a failure there shows up as the mkdir below failing.
  if (const auto parent = path_parent(path); parent && !parent->empty() && *parent != path)
    create_directories(*parent);
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  // Someone else may have made it meanwhile.
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace os
