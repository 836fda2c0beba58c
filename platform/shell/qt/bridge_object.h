// The native end of one window's page bridge, published to the page over QWebChannel.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QWebEnginePage;

namespace shell::qt {

class BridgeObject : public QObject {
  Q_OBJECT
public:
  using InvokeFn = std::function<void(BridgeObject& self, int id, std::string command,
                                      QString payload, bool raw)>;
  BridgeObject(QWebEnginePage* page, InvokeFn on_invoke);

  // Events wait until the page's listeners have said they are ready.
  void deliver_event(const QString& name, const QString& json);
  void send_reply(unsigned generation, int id, bool ok, const QString& json);
  unsigned generation() const { return generation_; }
  QWebEnginePage* page() const { return page_; }

  Q_INVOKABLE void invoke(int id, const QString& command, const QString& payload, bool raw);
  Q_INVOKABLE void ready();

public Q_SLOTS:
  // A new document: its listeners and calls start afresh.
  void reset();

Q_SIGNALS:
  void replied(int id, bool ok, const QString& json);
  void event(const QString& name, const QString& json);

private:
  QWebEnginePage* page_;
  InvokeFn on_invoke_;
  bool ready_ = false;
  unsigned generation_ = 0;
  std::vector<std::pair<QString, QString>> waiting_;
};

} // namespace shell::qt
