// The events bound for one window's page, held until its document listens.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <utility>

namespace shell {

// An event is delivered at once while the current document's script listens; until its first
// listen it is held, in emit order and at most max_held of them (the oldest dropped first). A new
// document listens afresh, and what was held stays for it. UI thread only.
class PageEvents {
public:
  static constexpr std::size_t MAX_HELD = 256;
  using Deliver = std::function<void(const std::string& name, const std::string& json)>;

  explicit PageEvents(Deliver deliver, std::size_t max_held = MAX_HELD)
      : deliver_(std::move(deliver)), max_held_(max_held) {}

  void emit(std::string name, std::string json);
  // The document's script listens for the first time: the held events go out in order.
  void listening();
  // A new document is loading; it gets nothing until it listens.
  void new_document() { listening_ = false; }
  std::size_t held() const { return held_.size(); }

private:
  Deliver deliver_;
  std::size_t max_held_;
  bool listening_ = false;
  std::deque<std::pair<std::string, std::string>> held_;
};

} // namespace shell
