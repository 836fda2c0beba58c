// Serves the page's own origin from the asset table, the policy inserted into every document.
#pragma once

#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <string>

#include "shell/app_config.h"

namespace shell::qt {

class SchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
  SchemeHandler(AssetResolver assets, std::string policy, QString host, QObject* parent);

  void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
  AssetResolver assets_;
  std::string policy_;
  QString host_;
};

} // namespace shell::qt
