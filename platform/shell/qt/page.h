// A window's web page: it stays on its own origin, opens no windows and forwards its console
// errors to stderr.
#pragma once

#include <QWebEnginePage>

#include "origin.h"

namespace shell::qt {

class Page final : public QWebEnginePage {
public:
  Page(Origin origin, QWebEngineProfile* profile, QObject* parent);

protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                int line, const QString& source) override;

private:
  Origin origin_;
};

} // namespace shell::qt
