// Test driver for the install steps: copied beside a fake runtime layout, since the executable's
// own folder decides where the scripts are looked for. Prints its pid, then the outcome; in
// "register-measured" the outcome follows a line with how far its memory rose meanwhile (bytes).
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "daemon_link/first_run.h"
#include "daemon_link/ide_connection.h"
#include "peak_memory.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::printf("%ld\n", static_cast<long>(::getpid()));
  std::fflush(stdout);
  const std::string_view mode = argv[1];
  if (mode == "register" || mode == "register-measured") {
    const zok_test::PeakMemory memory;
    const auto result = tray::register_ide_connection();
    if (mode == "register-measured") std::printf("%zu\n", memory.growth());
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
