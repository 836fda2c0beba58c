// The native end of the page bridge: calls in, replies and events out.
#include "bridge_object.h"

namespace shell::qt {

BridgeObject::BridgeObject(QWebEnginePage* page, InvokeFn on_invoke)
    : page_(page), on_invoke_(std::move(on_invoke)) {}

void BridgeObject::deliver_event(const QString& name, const QString& json) {
  if (ready_)
    Q_EMIT event(name, json);
  else
    waiting_.emplace_back(name, json);
}

void BridgeObject::send_reply(unsigned generation, int id, bool ok, const QString& json) {
  // A reply to a document that is gone would land on an unrelated call of the new one.
  if (generation == generation_) Q_EMIT replied(id, ok, json);
}

void BridgeObject::invoke(int id, const QString& command, const QString& payload, bool raw) {
  on_invoke_(*this, id, command.toStdString(), payload, raw);
}

void BridgeObject::ready() {
  if (ready_) return;
  ready_ = true;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (const auto& [name, json] : waiting)
    Q_EMIT event(name, json);
}

void BridgeObject::reset() {
  ++generation_;
  ready_ = false;
  waiting_.clear();
}

} // namespace shell::qt
