// The X11 tray icon's own mouse input, read before Qt's tray icon sees it.
#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

#include "shell/backend.h"

namespace shell::qt {

// WORKAROUND: Qt's own X11 tray icon (an XEmbed widget named "QSystemTrayIconSys") reports a
// click when the button goes down, without the button's state, and opens the context menu then.
// Its mouse input is read here instead and kept from it.
class TrayMouseFilter final : public QObject {
public:
  using Report = std::function<void(const TrayIconEvent&, QPoint global)>;
  explicit TrayMouseFilter(Report report) : report_(std::move(report)) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  Report report_;
};

} // namespace shell::qt
