// The asset table behind the page's own origin: GET only, and only for its host.
#include "scheme_handler.h"

#include <QBuffer>
#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

#include "shell/html.h"

namespace shell::qt {

// Each request ends in one reply or one failure: the URL's path is looked up through the resolver,
// and the bytes found go out under the asset's MIME type.
SchemeHandler::SchemeHandler(AssetResolver assets, std::string policy, QString host,
                             QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), assets_(std::move(assets)), policy_(std::move(policy)),
      host_(std::move(host)) {}

void SchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || url.host() != host_) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // An unset resolver counts as finding nothing, so the request ends in UrlNotFound.
  const auto asset = assets_ ? assets_(url.path().toStdString()) : std::nullopt;
  if (!asset) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QByteArray body(reinterpret_cast<const char*>(asset->bytes.data()),
                  static_cast<qsizetype>(asset->bytes.size()));
  // A prefix match, so "text/html; charset=utf-8" gets the policy too.
  if (asset->mime.rfind("text/html", 0) == 0 && !policy_.empty())
    body = QByteArray::fromStdString(insert_csp_meta(body.toStdString(), policy_));
  // The job is the buffer's parent: the buffer must outlive this call, as the reply is read from
  // it later.
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  job->reply(QByteArray::fromStdString(asset->mime), buffer);
}

} // namespace shell::qt
