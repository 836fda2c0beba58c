// The native end of the page bridge: calls in, replies and events out.
#include "bridge_object.h"

namespace shell::qt {

BridgeObject::BridgeObject(QWebEnginePage* page, InvokeFn on_invoke)
    : page_(page), on_invoke_(std::move(on_invoke)),
      events_([this](const std::string& name, const std::string& json) {
        Q_EMIT event(QString::fromStdString(name), QString::fromStdString(json));
      }) {}

void BridgeObject::deliver_event(const QString& name, const QString& json) {
  events_.emit(name.toStdString(), json.toStdString());
}

void BridgeObject::send_reply(unsigned generation, int id, bool ok, const QString& json) {
  // A reply to a document that is gone would land on an unrelated call of the new one.
  if (generation == generation_) Q_EMIT replied(id, ok, json);
}

void BridgeObject::invoke(int id, const QString& command, const QString& payload, bool raw) {
  on_invoke_(*this, id, command.toStdString(), payload, raw);
}

void BridgeObject::ready() {
  events_.listening();
}

void BridgeObject::new_document() {
  ++generation_;
  events_.new_document();
}

} // namespace shell::qt
