// The page's own origin: the custom scheme and host its assets are served from.
#pragma once

#include <QString>
#include <QUrl>

namespace shell::qt {

struct Origin {
  QString scheme;
  QString host;

  bool holds(const QUrl& url) const { return url.scheme() == scheme && url.host() == host; }
};

} // namespace shell::qt
