// zok-tray's native side under Wine: "driver --list" names the cases, "driver CASE" runs one in a
// clean environment, "driver --inner CASE" runs one inside a copy that another case prepared,
// and "driver --warm-up" starts Wine's desktop.
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "check.h"
#include "support.h"

namespace {

std::vector<wine_test::Case> all_cases() {
  std::vector<wine_test::Case> cases;
  for (const auto group :
       {wine_test::child_cases(), wine_test::daemon_cases(), wine_test::setup_cases(),
        wine_test::settings_cases(), wine_test::start_cases()})
    cases.insert(cases.end(), group.begin(), group.end());
  return cases;
}

int run(const wine_test::Case& c) {
  wine_test::Check check;
  try {
    c.body(check);
  } catch (const wine_test::CaseEnd&) {
  } catch (const std::exception& e) {
    check.fail(std::string("unexpected exception: ") + e.what(), std::source_location::current());
  }
  return check.failures() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<wine_test::Case> cases = all_cases();
  if (argc == 2 && std::string_view(argv[1]) == "--list") {
    for (const auto& c : cases)
      if (!c.inner)
        std::printf("%.*s\t%.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                    static_cast<int>(c.needs.size()), c.needs.data());
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--warm-up") {
    wine_test::warm_up_desktop();
    return 0;
  }
  const bool inner = argc == 3 && std::string_view(argv[1]) == "--inner";
  if (argc != 2 && !inner) {
    std::fputs("usage: driver --list | --warm-up | CASE | --inner CASE\n", stderr);
    return 2;
  }
  const std::string_view name = argv[argc - 1];
  for (const auto& c : cases) {
    if (c.name != name || c.inner != inner) continue;
    if (!inner) wine_test::clear_tray_env();
    wine_test::take_own_console();
    return run(c);
  }
  std::fprintf(stderr, "no such case: %s\n", argv[argc - 1]);
  return 2;
}
