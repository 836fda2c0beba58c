// The driver's small test frame: cases by name, checks that report and go on, and require,
// which ends a case whose later checks would only fail on its account.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace wine_test {

std::string quote_text(std::string_view s);

template <class T> std::string shown(const T& value) {
  if constexpr (std::is_convertible_v<const T&, std::string_view>)
    return quote_text(value);
  else if constexpr (std::is_same_v<T, bool>)
    return value ? "true" : "false";
  else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
    return std::to_string(static_cast<long long>(value));
  else
    return value ? shown(*value) : std::string("none"); // an optional
}

struct CaseEnd {};

class Check {
public:
  using Where = std::source_location;

  void that(bool ok, std::string_view what, Where where = Where::current()) {
    if (!ok) fail(std::string(what), where);
  }
  template <class A, class B>
  void equal(const A& got, const B& want, std::string_view what, Where where = Where::current()) {
    if (!(got == want))
      fail(std::string(what) + ": got " + shown(got) + ", wanted " + shown(want), where);
  }
  void require(bool ok, std::string_view what, Where where = Where::current()) {
    if (ok) return;
    fail(std::string(what) + " (case ended here)", where);
    throw CaseEnd{};
  }
  void fail(const std::string& message, Where where);
  int failures() const { return failures_; }

private:
  int failures_ = 0;
};

using CaseBody = void (*)(Check&);

struct Case {
  std::string_view name;
  CaseBody body;
  // For the harness: "ko" runs the case under a Korean Wine, "links" prepares symbolic links,
  // "twins" a FIFO at the settings file's twin, "icon" the icon decoded on its own,
  // "alone" runs it while no other case runs.
  std::string_view needs = {};
  // Run only by another case, in a copy of the driver that it prepared.
  bool inner = false;
};

std::span<const Case> child_cases();
std::span<const Case> daemon_cases();
std::span<const Case> setup_cases();
std::span<const Case> settings_cases();
std::span<const Case> start_cases();

} // namespace wine_test
