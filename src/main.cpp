// zok-tray's entry.
#include "app.h"

int main() {
  tray::run_app();
  return 0;
}
