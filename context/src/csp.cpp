// The page's content-security policy and its policy text.
#include "context/csp.h"

namespace context {

CspMap build_content_security_policy() {
  // Our bridge talks over the webview's own channel, not over the network, so the shell's only
  // origin is the one the page comes from; the daemon answers on 127.0.0.1 at any port.
  std::string connect = std::string(SHELL_ORIGIN) + " http://127.0.0.1:*";
  return {
      {"default-src", "'self'"},   {"script-src", "'self'"}, {"style-src", "'self'"},
      {"img-src", "'self' data:"}, {"connect-src", connect},
  };
}

std::string render_policy(const CspMap& policy) {
  return render_document_policy(policy, {});
}

std::string render_document_policy(const CspMap& policy,
                                   std::span<const std::string_view> script_hashes) {
  std::string text;
  for (const auto& [name, sources] : policy) {
    if (!text.empty()) text += "; ";
    text += name;
    text += ' ';
    text += sources;
    if (name == "script-src") {
      for (std::string_view hash : script_hashes) {
        text += ' ';
        text += hash;
      }
    }
  }
  return text;
}

} // namespace context
