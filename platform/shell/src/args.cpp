// Argument readers: exact JSON types, no conversions.
#include "shell/args.h"

#include <limits>

namespace shell {

// Reads one named argument of a command's request as an exact C++ type, or says why it cannot.
// Each reader first gets the JSON value from find_value, which fails when the payload is raw
// bytes, is not an object or lacks the key. The reader then checks the stored JSON type before it
// takes the value out, and the integer readers also check the range. Failures come back in the
// Result with a text that names the command and the key.
std::string argument_error(std::string_view command, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(why);
}

namespace {

// The value under key, or the argument error.
Result<const nlohmann::json*> find_value(const InvokeRequest& request, std::string_view key) {
  const auto* object = std::get_if<nlohmann::json>(&request.payload);
  if (!object)
    return Result<const nlohmann::json*>::fail(
        argument_error(request.command, key, "the payload is raw bytes, not a JSON object"));
  if (!object->is_object())
    return Result<const nlohmann::json*>::fail(
        argument_error(request.command, key, "the arguments are not a JSON object"));
  const auto it = object->find(std::string(key));
  // A key that is present with the value null passes here and is refused later as a wrong type,
  // not as missing.
  if (it == object->end())
    return Result<const nlohmann::json*>::fail(
        argument_error(request.command, key, "missing required key"));
  // The pointer leads into the request's own payload, so it holds only while the request lives and
  // that payload is unchanged.
  return Result<const nlohmann::json*>::ok(&*it);
}

template <class T>
Result<T> wrong_type(const InvokeRequest& request, std::string_view key, std::string_view want) {
  return Result<T>::fail(argument_error(request.command, key, "expected " + std::string(want)));
}

// A JSON integer (never a number with a fraction or an exponent) within [lo, hi].
template <class T>
Result<T> read_integer(const InvokeRequest& request, std::string_view key, std::string_view want) {
  auto found = find_value(request, key);
  if (!found) return Result<T>::fail(found.error());
  const nlohmann::json& v = *found.value();
  constexpr auto lo = static_cast<std::int64_t>(std::numeric_limits<T>::min());
  constexpr auto hi = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  // nlohmann counts an unsigned value as an integer too, so this test must come first. For int32,
  // 2147483647 passes and 2147483648 falls through to the type error.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= hi) return Result<T>::ok(static_cast<T>(n));
  } else if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    // The test n < 0 shields the cast, which would turn -1 into a huge number and refuse it for
    // int32. For uint32 lo is 0, so -1 already stops at the first test.
    if (n >= lo && (n < 0 || static_cast<std::uint64_t>(n) <= hi))
      return Result<T>::ok(static_cast<T>(n));
  }
  return wrong_type<T>(request, key, want);
}

} // namespace

template <> Result<bool> arg<bool>(const InvokeRequest& request, std::string_view key) {
  auto found = find_value(request, key);
  if (!found) return Result<bool>::fail(found.error());
  if (!found.value()->is_boolean()) return wrong_type<bool>(request, key, "a boolean");
  return Result<bool>::ok(found.value()->get<bool>());
}

template <>
Result<std::int32_t> arg<std::int32_t>(const InvokeRequest& request, std::string_view key) {
  return read_integer<std::int32_t>(request, key, "an i32 integer");
}

template <>
Result<std::uint32_t> arg<std::uint32_t>(const InvokeRequest& request, std::string_view key) {
  return read_integer<std::uint32_t>(request, key, "a u32 integer");
}

template <> Result<double> arg<double>(const InvokeRequest& request, std::string_view key) {
  auto found = find_value(request, key);
  if (!found) return Result<double>::fail(found.error());
  // Whole numbers count too, so 3 is read as 3.0; beyond 2^53 an integer may be rounded.
  if (!found.value()->is_number()) return wrong_type<double>(request, key, "a number");
  return Result<double>::ok(found.value()->get<double>());
}

template <>
Result<std::string> arg<std::string>(const InvokeRequest& request, std::string_view key) {
  auto found = find_value(request, key);
  if (!found) return Result<std::string>::fail(found.error());
  if (!found.value()->is_string()) return wrong_type<std::string>(request, key, "a string");
  return Result<std::string>::ok(found.value()->get<std::string>());
}

} // namespace shell
