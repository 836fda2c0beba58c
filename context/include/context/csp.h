// The page's content-security policy: the directive map and its rendering as policy text.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace context {

// The origin the shell serves the page from: zok://localhost/index.html.
inline constexpr std::string_view SHELL_SCHEME = "zok";
inline constexpr std::string_view SHELL_HOST = "localhost";
inline constexpr std::string_view SHELL_ORIGIN = "zok://localhost";

// Directive name -> source list, in the order they are rendered.
using CspMap = std::vector<std::pair<std::string, std::string>>;

CspMap build_content_security_policy();

// "name sources; name sources; ..." in map order.
std::string render_policy(const CspMap& policy);

// The policy a served document gets: the given script hashes appended to "script-src".
std::string render_document_policy(const CspMap& policy,
                                   std::span<const std::string_view> script_hashes);

} // namespace context
