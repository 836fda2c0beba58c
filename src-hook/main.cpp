// zok-hook: the coding agents' hook relay.
#include "os/stdio.h"
#include "relay.h"

int main(int argc, char** argv) {
  os::set_main_args(argc, argv);
  hook::relay_main();
  return 0;
}
