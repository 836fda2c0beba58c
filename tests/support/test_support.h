// What every C++ suite shares: a private temp folder removed at the end, files in it, scoped
// variables and a fake monotonic clock.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zok_test {

class ScratchDir {
public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zok-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(pattern).string();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& rel) const { return path_ + "/" + rel; }

  std::string write(const std::string& rel, const std::string& data,
                    bool executable = false) const {
    const std::string p = at(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << data;
    if (executable) ::chmod(p.c_str(), 0755);
    return p;
  }
  std::string mkdir(const std::string& rel) const {
    const std::string p = at(rel);
    std::filesystem::create_directories(p);
    return p;
  }

private:
  std::string path_;
};

// Sets (or with nullopt unsets) a variable for the scope; each test runs in its own process.
class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A monotonic clock that moves only when the test moves it or sleeps on it. The reading is the
// process's one, so the plain function now() fits a seam that takes a function pointer as well
// as one that takes a callable; each test runs in its own process.
class FakeClock {
public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  explicit FakeClock(time_point start = time_point{}) {
    ticks() = start.time_since_epoch().count();
  }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  static time_point now() { return time_point(duration(ticks().load())); }
  void advance(duration d) { ticks() += d.count(); }
  // Passes at once and moves the clock on by what was asked; the lengths are kept in order.
  void sleep(std::chrono::nanoseconds d) {
    sleeps_.push_back(d);
    advance(std::chrono::duration_cast<duration>(d));
  }
  const std::vector<std::chrono::nanoseconds>& sleeps() const { return sleeps_; }
  void clear_sleeps() { sleeps_.clear(); }

private:
  static std::atomic<duration::rep>& ticks() {
    static std::atomic<duration::rep> value{0};
    return value;
  }
  std::vector<std::chrono::nanoseconds> sleeps_;
};

} // namespace zok_test
