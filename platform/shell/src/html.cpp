// The policy goes into the document as a meta element, since a custom scheme's response carries
// no headers we could set.
#include <algorithm>
#include <cctype>

#include "shell/html.h"

namespace shell {
namespace {

std::string attribute_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// Where the start tag <name ...> ends (just past its ">"), or npos. Only a real tag counts:
// "<header>" is no "<head>".
std::size_t after_start_tag(std::string_view html, std::string_view name) {
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Built by appending: GCC 12 at -O3 warns falsely about "<" + std::string (-Wrestrict).
  std::string open(1, '<');
  open += name;
  for (std::size_t at = lower.find(open); at != std::string::npos; at = lower.find(open, at + 1)) {
    const std::size_t next = at + open.size();
    if (next < lower.size() && (lower[next] == '>' || lower[next] == '/' ||
                                std::isspace(static_cast<unsigned char>(lower[next])))) {
      const std::size_t close = lower.find('>', next);
      return close == std::string::npos ? std::string::npos : close + 1;
    }
  }
  return std::string::npos;
}

} // namespace

std::string insert_csp_meta(std::string_view html, std::string_view policy) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + attribute_text(policy) + "\">";
  std::string out(html);
  if (const auto at = after_start_tag(html, "head"); at != std::string::npos)
    return out.insert(at, meta);
  // No <head>: make one right after <html>, or after the doctype, or at the very start.
  std::size_t at = after_start_tag(html, "html");
  if (at == std::string::npos) at = after_start_tag(html, "!doctype");
  if (at == std::string::npos) at = 0;
  return out.insert(at, "<head>" + meta + "</head>");
}

} // namespace shell
