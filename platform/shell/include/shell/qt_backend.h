// The real desktop backend: Qt 6 widgets, QtWebEngine and the system tray.
#pragma once

#include <memory>

#include "shell/backend.h"

namespace shell {

std::unique_ptr<Backend> make_qt_backend();

// The script injected into every document before the page's own, byte for byte bridge.js.
const char* bridge_script();

} // namespace shell
