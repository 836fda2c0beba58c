// rtkrun: a base64 shell command run by the daemon or, when it does not take it, locally.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hook {

// args: the texts after "rtkrun". Returns the process exit code.
int run_rtkrun(const std::vector<std::string>& args, bool args_unicode = true);

// Fit for the inside of a JSON string: \t \n \r \" \\ escaped, other controls as \u00XX.
std::string json_escape(std::string_view text);

// Lenient base64 of both alphabets; LF, CR, blank and '=' skipped; none on any other byte.
std::optional<std::string> decode_base64_lenient(std::string_view payload);

} // namespace hook
