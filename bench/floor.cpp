// The benchmark's floor: a static program that reads its standard input to the end and exits.
#include <unistd.h>

int main() {
  char buffer[4096];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
