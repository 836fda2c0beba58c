// Argument readers: exact types, missing keys, raw payloads.
#include <gtest/gtest.h>

#include "headless_app.h"
#include "shell/args.h"

namespace {

// Sends each payload through a headless app as a call to `probe` and reads the key `k` inside the
// handler as one C++ type. The type is a template argument, so Want selects the instantiation at
// run time through a switch. The outcome leaves the handler in a captured pair and is compared
// once the call returns.
enum class Want { Bool, I32, U32, F64, Text };

struct Case {
  const char* args; // JSON text; nullptr for a raw payload
  Want want;
  bool ok;
  const char* value; // the value read, as JSON text
};

// Integers just past a type's range are refused, not wrapped: 2147483647 reads as I32 and
// 2147483648 does not. 1.0 is no integer here, yet the integer 3 is accepted as F64 and comes back
// as 3.0.
const Case CASES[] = {
    {R"({"k":true})", Want::Bool, true, "true"},
    {R"({"k":1})", Want::Bool, false, nullptr},
    {R"({"k":-2147483648})", Want::I32, true, "-2147483648"},
    {R"({"k":2147483647})", Want::I32, true, "2147483647"},
    {R"({"k":2147483648})", Want::I32, false, nullptr},
    {R"({"k":1.5})", Want::I32, false, nullptr},
    {R"({"k":1.0})", Want::I32, false, nullptr},
    {R"({"k":"1"})", Want::I32, false, nullptr},
    {R"({"k":4294967295})", Want::U32, true, "4294967295"},
    {R"({"k":4294967296})", Want::U32, false, nullptr},
    {R"({"k":-1})", Want::U32, false, nullptr},
    {R"({"k":3})", Want::F64, true, "3.0"},
    {R"({"k":-0.25})", Want::F64, true, "-0.25"},
    {R"({"k":null})", Want::F64, false, nullptr},
    {R"({"k":"한글"})", Want::Text, true, R"("한글")"},
    {R"({"k":["x"]})", Want::Text, false, nullptr},
    {R"({"other":1})", Want::I32, false, nullptr},
    {R"([1])", Want::I32, false, nullptr},
    {nullptr, Want::Bool, false, nullptr},
};

// The string holds the error text on failure and the value dumped as JSON on success, so one pair
// type serves every T.
template <class T> std::pair<bool, std::string> read_as(const shell::InvokeRequest& request) {
  auto r = shell::arg<T>(request, "k");
  if (!r) return {false, r.error()};
  return {true, nlohmann::json(r.value()).dump()};
}

TEST(ShellArgs, ReadsExactTypes) {
  for (const auto& c : CASES) {
    // Starts as false with empty text, so a handler that never ran fails the refusal rows too, at
    // the search for `k`.
    std::pair<bool, std::string> got;
    HeadlessApp app([&](shell::InvokeRequest&& request) {
      switch (c.want) {
      case Want::Bool:
        got = read_as<bool>(request);
        break;
      case Want::I32:
        got = read_as<std::int32_t>(request);
        break;
      case Want::U32:
        got = read_as<std::uint32_t>(request);
        break;
      case Want::F64:
        got = read_as<double>(request);
        break;
      case Want::Text:
        got = read_as<std::string>(request);
        break;
      }
      request.resolver.resolve(nullptr);
      return true;
    });
    // Raw bytes stand unless the row has JSON text, which then replaces them.
    shell::Payload payload = std::vector<std::uint8_t>{1, 2};
    if (c.args) payload = nlohmann::json::parse(c.args);
    app.backend->page_invoke(1, "main", "probe", payload);
    SCOPED_TRACE(c.args ? c.args : "raw payload");
    EXPECT_EQ(got.first, c.ok) << got.second;
    if (c.ok) {
      // Parsing and dumping the expected text puts it in the same form as the value read, so
      // spacing cannot matter.
      EXPECT_EQ(got.second, nlohmann::json::parse(c.value).dump());
    } else {
      // A refusal has to name both the key and the command.
      EXPECT_NE(got.second.find("`k`"), std::string::npos) << got.second;
      EXPECT_NE(got.second.find("`probe`"), std::string::npos) << got.second;
    }
  }
}

} // namespace
