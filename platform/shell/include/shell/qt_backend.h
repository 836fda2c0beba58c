// The real desktop backend: Qt 6 widgets, QtWebEngine and the system tray.
#pragma once

#include <memory>

#include "shell/backend.h"

namespace shell {

std::unique_ptr<Backend> make_qt_backend();

} // namespace shell
