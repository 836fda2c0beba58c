// Result<T>: a value or an error text, the one error type across our layers.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace os {

// Carries either a value or an error text out of a call, so failures travel as return values. ok
// and fail are the two ways to make one, since the default constructor is private. Test has_value
// before calling value: on a failed result it dereferences an empty optional, which is undefined.
// The error text of a successful result is empty.
template <class T> class [[nodiscard]] Result {
public:
  static Result ok(T value) {
    Result r;
    r.value_.emplace(std::move(value));
    return r;
  }
  static Result fail(std::string error) {
    Result r;
    r.error_ = std::move(error);
    return r;
  }
  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const T& value() const& { return *value_; }
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }
  const std::string& error() const { return error_; }

private:
  Result() = default;
  std::optional<T> value_;
  std::string error_;
};

// With no value to hold, a flag records success, so a failure with an empty text still reads as a
// failure.
template <> class [[nodiscard]] Result<void> {
public:
  static Result ok() { return Result(true, {}); }
  static Result fail(std::string error) { return Result(false, std::move(error)); }
  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

private:
  Result(bool ok, std::string error) : ok_(ok), error_(std::move(error)) {}
  bool ok_;
  std::string error_;
};

} // namespace os
