// The content-security policy map and its policy text.
#include <gtest/gtest.h>

#include <string>

#include "context/csp.h"

namespace {

TEST(Policy, HasFiveDirectivesInOrder) {
  auto policy = context::build_content_security_policy();
  // The policy is compared by position, so the order of directives is part of what is fixed here.
  // The rendered text below follows the same order.
  const std::pair<std::string, std::string> expected[] = {
      {"default-src", "'self'"},
      {"script-src", "'self'"},
      {"style-src", "'self'"},
      {"img-src", "'self' data:"},
      {"connect-src", "zok://localhost http://127.0.0.1:*"},
  };
  // Guards the loop, which uses the policy's size to index expected.
  ASSERT_EQ(policy.size(), std::size(expected));
  for (std::size_t i = 0; i < policy.size(); ++i)
    EXPECT_EQ(policy[i], expected[i]);
}

TEST(Policy, RendersAsPolicyText) {
  auto policy = context::build_content_security_policy();
  EXPECT_EQ(context::render_policy(policy),
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "connect-src zok://localhost http://127.0.0.1:*");
}

TEST(Policy, DocumentPolicyAppendsHashesToScriptSrcOnly) {
  auto policy = context::build_content_security_policy();
  // The hashes already carry their single quotes and are appended as they stand, in the given
  // order, after 'self'. style-src has the same 'self' value and must stay unchanged.
  const std::string_view hashes[] = {"'sha256-a'", "'sha256-b'"};
  EXPECT_EQ(context::render_document_policy(policy, hashes),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self'; "
            "img-src 'self' data:; connect-src zok://localhost http://127.0.0.1:*");
}

} // namespace
