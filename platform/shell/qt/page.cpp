// The page's navigation rules and its console.
#include "page.h"

#include <cstdio>

namespace shell::qt {

Page::Page(Origin origin, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), origin_(std::move(origin)) {}

// The window shows our page and nothing else.
bool Page::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
  return origin_.holds(url);
}

QWebEnginePage* Page::createWindow(WebWindowType) {
  return nullptr;
}

void Page::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                    int line, const QString& source) {
  if (level == ErrorMessageLevel)
    std::fprintf(stderr, "page: %s:%d: %s\n", source.toUtf8().constData(), line,
                 message.toUtf8().constData());
}

} // namespace shell::qt
