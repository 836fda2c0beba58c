// The head of one captured output stream: its first bytes kept, the rest taken and dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "os/utf8.h"

namespace os::detail {

class OutputHead {
public:
  OutputHead(std::string* text, std::size_t capacity) : text_(text), capacity_(capacity) {}

  void add(std::string_view bytes) {
    if (cut_) return;
    const std::size_t room = capacity_ - text_->size();
    text_->append(bytes.substr(0, room));
    if (bytes.size() <= room) return;
    // The stream goes on past the head: a character the cut splits is not part of it.
    cut_ = true;
    text_->resize(utf8_whole_prefix(*text_));
  }

private:
  std::string* text_;
  std::size_t capacity_;
  bool cut_ = false;
};

} // namespace os::detail
