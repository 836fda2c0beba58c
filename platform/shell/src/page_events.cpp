// Holding a page's events until its document listens.
#include "shell/page_events.h"

namespace shell {

void PageEvents::emit(std::string name, std::string json) {
  if (listening_) {
    deliver_(name, json);
    return;
  }
  if (max_held_ == 0) return;
  if (held_.size() == max_held_) held_.pop_front();
  held_.emplace_back(std::move(name), std::move(json));
}

void PageEvents::listening() {
  if (listening_) return;
  // An event emitted while these go out queues behind them, so the order holds.
  while (!held_.empty()) {
    auto [name, json] = std::move(held_.front());
    held_.pop_front();
    deliver_(name, json);
  }
  listening_ = true;
}

} // namespace shell
