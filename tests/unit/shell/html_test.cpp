// The policy's meta element lands as the first child of <head>.
#include <gtest/gtest.h>

#include "shell/html.h"

namespace {

// The expected element for the policy a & "b": the ampersand and the quotes are escaped because
// the text sits inside a quoted attribute.
const std::string META =
    R"(<meta http-equiv="Content-Security-Policy" content="a &amp; &quot;b&quot;">)";

TEST(ShellHtml, InsertsPolicyFirstInHead) {
  struct Case {
    const char* html;
    std::string want;
  };
  // An existing head is found in either letter case and with attributes, while <header> must not
  // pass for one. Without a head, one is created after <html>, else after the doctype, else at the
  // very start.
  const Case cases[] = {
      {"<!doctype html><html><head><title>t</title></head></html>",
       "<!doctype html><html><head>" + META + "<title>t</title></head></html>"},
      {"<HEAD lang=\"ko\"><meta charset=\"utf-8\">",
       "<HEAD lang=\"ko\">" + META + "<meta charset=\"utf-8\">"},
      {"<html><header></header></html>", "<html><head>" + META + "</head><header></header></html>"},
      {"<!DOCTYPE html><p>x", "<!DOCTYPE html><head>" + META + "</head><p>x"},
      {"<p>x", "<head>" + META + "</head><p>x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::insert_csp_meta(c.html, "a & \"b\""), c.want) << c.html;
}

} // namespace
