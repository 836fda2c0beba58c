// Test support: prints the policy the page document is served under, or the bridge hash.
// Usage: zok_context_dump [--bridge-hash]
#include <iostream>
#include <string_view>
#include <vector>

#include "context/asset_table.h"
#include "context/csp.h"

int main(int argc, char** argv) {
  context::AssetTable assets = context::builtin_asset_table();
  if (argc == 2 && std::string_view(argv[1]) == "--bridge-hash") {
    std::cout << context::builtin_bridge_script_hash() << "\n";
    return 0;
  }
  if (argc != 1) {
    std::cerr << "usage: zok_context_dump [--bridge-hash]\n";
    return 2;
  }
  std::vector<std::string_view> hashes(assets.global_script_hashes().begin(),
                                       assets.global_script_hashes().end());
  for (std::string_view hash : assets.document_script_hashes("/index.html"))
    hashes.push_back(hash);
  std::cout << context::render_document_policy(context::build_content_security_policy(), hashes)
            << "\n";
  return 0;
}
