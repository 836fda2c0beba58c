// Test driver for the install steps: copied beside a fake runtime layout, since the executable's
// own folder decides where the scripts are looked for. Prints its pid, then the outcome.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "daemon_link/first_run.h"
#include "daemon_link/ide_connection.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::printf("%ld\n", static_cast<long>(::getpid()));
  std::fflush(stdout);
  const std::string_view mode = argv[1];
  if (mode == "register") {
    const auto result = tray::register_ide_connection();
    std::printf("%s\n%s", result ? "ok" : "fail",
                result ? result.value().c_str() : result.error().c_str());
    return 0;
  }
  if (mode == "once") {
    tray::install_runtime_once();
    return 0;
  }
  return 2;
}
