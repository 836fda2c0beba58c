// Fixture that clears the relay's environment variables, restores them, and owns a temp folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace zok_test {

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
    for (const char* name : RELAY_VARS)
      cleared_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
  }

  // Whatever a test set among the relay's variables goes back with them.
  void TearDown() override { cleared_.clear(); }

  static void set_env(const EnvCase& vars) {
    for (const auto& [name, value] : vars)
      ::setenv(name, value, 1);
  }

  std::string write_temp_file(const std::string& name, const std::string& bytes) const {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  ScratchDir scratch_;
  std::filesystem::path dir_{scratch_.path()};

private:
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

} // namespace zok_test
