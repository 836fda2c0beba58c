// Putting the content-security policy into a served HTML document.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The document with <meta http-equiv="Content-Security-Policy" content="policy"> as the first
// child of <head> (a <head> is made when the document has none).
std::string insert_csp_meta(std::string_view html, std::string_view policy);

} // namespace shell
