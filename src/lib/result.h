// A value or a failure message, the one error type of the tray's native code.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tray {

template <class T> class Result {
public:
  static Result ok(T value) {
    Result r;
    r.value_.emplace(std::move(value));
    return r;
  }
  static Result fail(std::string message) {
    Result r;
    r.error_ = std::move(message);
    return r;
  }

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  // Empty when the result holds a value.
  const std::string& error() const { return error_; }

private:
  Result() = default;
  std::optional<T> value_;
  std::string error_;
};

} // namespace tray
