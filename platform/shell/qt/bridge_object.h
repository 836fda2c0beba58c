// The native end of one window's page bridge, published to the page over QWebChannel.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

#include "shell/page_events.h"

class QWebEnginePage;

namespace shell::qt {

// The page reaches only invoke, ready and the two signals: QWebChannel publishes every public
// slot and invokable, so nothing else of ours is one.
class BridgeObject : public QObject {
  Q_OBJECT
public:
  using InvokeFn = std::function<void(BridgeObject& self, int id, std::string command,
                                      QString payload, bool raw)>;
  BridgeObject(QWebEnginePage* page, InvokeFn on_invoke);

  // Held until the current document's script listens.
  void deliver_event(const QString& name, const QString& json);
  void send_reply(unsigned generation, int id, bool ok, const QString& json);
  unsigned generation() const { return generation_; }
  QWebEnginePage* page() const { return page_; }
  // A new document: replies to the old one's calls are dropped, events wait for its listeners.
  void new_document();

  Q_INVOKABLE void invoke(int id, const QString& command, const QString& payload, bool raw);
  // The document's script listens for the first time.
  Q_INVOKABLE void ready();

Q_SIGNALS:
  void replied(int id, bool ok, const QString& json);
  void event(const QString& name, const QString& json);

private:
  QWebEnginePage* page_;
  InvokeFn on_invoke_;
  unsigned generation_ = 0;
  PageEvents events_;
};

} // namespace shell::qt
