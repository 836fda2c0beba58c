// Fixture that clears the relay's environment variables, restores them, and owns a temp folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace hook_test {

// Every variable the relay reads; all start unset in each test.
inline constexpr const char* RELAY_VARS[] = {
    "ZOK_DAEMON_LOCK", "ZOK_DATA_DIR",    "LOCALAPPDATA",     "HOME",
    "USERPROFILE",     "ZOK_DAEMON_PORT", "ZOK_DAEMON_TOKEN", "ZOK_DAEMON_PIPE",
};

// The variables one table case sets; every other one stays unset.
using EnvCase = std::vector<std::pair<const char*, const char*>>;

class RelayEnvTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : RELAY_VARS) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zok-hook-unit-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  static void set_env(const EnvCase& vars) {
    for (const auto& [name, value] : vars)
      ::setenv(name, value, 1);
  }

  std::string write_temp_file(const std::string& name, const std::string& bytes) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::filesystem::path dir_;

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace hook_test
