// zok-tray's entry.
#include "tray_shell/app.h"

int main() {
  tray::run_app();
  return 0;
}
