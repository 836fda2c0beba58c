// Ending the process without the static destructors of a normal exit.
#include <cstdio>
#include <cstdlib>

#include "os/exit.h"

namespace os {

void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

} // namespace os
