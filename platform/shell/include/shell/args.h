// Reading a command's arguments from its JSON object, with exact type rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/app.h"

namespace shell {

// bool, std::int32_t, std::uint32_t, double and std::string. A fraction is no integer; a missing
// key, a wrong type or a raw payload give the argument error naming the command and the key.
template <class T> Result<T> arg(const InvokeRequest& request, std::string_view key);

template <> Result<bool> arg<bool>(const InvokeRequest& request, std::string_view key);
template <>
Result<std::int32_t> arg<std::int32_t>(const InvokeRequest& request, std::string_view key);
template <>
Result<std::uint32_t> arg<std::uint32_t>(const InvokeRequest& request, std::string_view key);
template <> Result<double> arg<double>(const InvokeRequest& request, std::string_view key);
template <>
Result<std::string> arg<std::string>(const InvokeRequest& request, std::string_view key);

std::string argument_error(std::string_view command, std::string_view key, std::string_view why);

// A managed value handed to a command as its parameter `name`.
template <class T> Result<T*> state_arg(const InvokeRequest& request, std::string_view name) {
  if (T* value = request.window.app().template try_state<T>()) return Result<T*>::ok(value);
  return Result<T*>::fail(argument_error(request.command, name, "state not managed"));
}

} // namespace shell
