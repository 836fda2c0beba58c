// Textual reading of one JSON string field.
#include "json_field.h"

#include "common/text.h"

namespace hook {

// Searches the text for the key in double quotes, moves to the next colon after it, skips leading
// space and copies the string that opens there, undoing escapes on the way. A missing key or colon
// gives none, as does a value that opens without a quote, such as a number.
std::optional<std::string> json_string_field(std::string_view text, std::string_view key) {
  std::string needle;
  needle.reserve(key.size() + 2);
  needle.push_back('"');
  needle.append(key);
  needle.push_back('"');
  const std::size_t at = text.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t colon = text.find(':', at + needle.size());
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(colon + 1);
  rest.remove_prefix(common::leading_space_bytes(rest));
  if (rest.empty() || rest.front() != '"') return std::nullopt;

  std::string value;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') return value;
    if (c != '\\') {
      value.push_back(c);
      continue;
    }
    // Steps onto the escaped character, so an escaped quote cannot end the value.
    if (++i == rest.size()) return std::nullopt;
    switch (rest[i]) {
    case 'n':
      value.push_back('\n');
      break;
    case 'r':
      value.push_back('\r');
      break;
    case 't':
      value.push_back('\t');
      break;
    default:
      value.push_back(rest[i]);
      break; // \" \\ and every other character stand for themselves
    }
  }
  return std::nullopt; // no closing quote
}

} // namespace hook
