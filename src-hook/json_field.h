// One JSON string value taken from a text by plain search, without parsing the JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hook {

// The value of the first "key" occurrence when a string follows its colon; escapes \" \\ \n \r
// \t are undone, any other escaped character stands for itself.
std::optional<std::string> json_string_field(std::string_view text, std::string_view key);

} // namespace hook
