// zok-tray's native side under Wine, on GoogleTest: "driver --gtest_filter=Suite.case" runs a case
// in a clean environment, "driver --inner CASE" runs Inner.CASE inside a copy that another case
// prepared, and "driver --warm-up" starts Wine's desktop.
#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--warm-up") {
    wine_test::warm_up_desktop();
    return 0;
  }
  testing::InitGoogleTest(&argc, argv);
  const bool inner = argc == 3 && std::string_view(argv[1]) == "--inner";
  if (argc != 1 && !inner) {
    std::fputs("usage: driver [GoogleTest flags] | --inner CASE | --warm-up\n", stderr);
    return 2;
  }
  std::string filter = GTEST_FLAG_GET(filter);
  if (inner) {
    filter = std::string("Inner.") + argv[2];
  } else {
    // The inner cases run only in the copies their cases prepare.
    filter += filter.find('-') == std::string::npos ? "-Inner.*" : ":Inner.*";
    wine_test::clear_tray_env();
  }
  GTEST_FLAG_SET(filter, filter);
  wine_test::take_own_console();
  const int code = RUN_ALL_TESTS();
  // A filter that names no case would otherwise pass.
  if (!GTEST_FLAG_GET(list_tests) && testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "no case matches %s\n", filter.c_str());
    return 2;
  }
  return code;
}
