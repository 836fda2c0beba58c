// Reading one JSON string value by plain text search.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "json_field.h"

namespace {

// Each row gives a JSON text and a key to hook::json_string_field and compares the optional string
// that comes back. The expectations fix a plain text search, not a JSON parse: the quoted key is
// looked for, then the next colon, then a string value. Several rows therefore expect results that
// a real parser would not give, and they pin that behaviour down.
struct FieldCase {
  const char* name;
  std::string text;
  std::string key;
  // An empty string means the field is present with the value ""; nullopt means no complete string
  // value was found.
  std::optional<std::string> value;
};

const FieldCase FIELD_CASES[] = {
    {"plain", R"({"token":"abc"})", "token", "abc"},
    {"space_and_line_breaks_before_value", "{\"token\" :\r\n\t \"abc\"}", "token", "abc"},
    {"unicode_space_before_value", "{\"token\":\xE3\x80\x80\xC2\xA0\"abc\"}", "token", "abc"},
    {"escapes", R"({"k":"q\" b\\ n\n r\r t\t"})", "k", "q\" b\\ n\n r\r t\t"},
    {"other_escapes_stand_for_themselves", R"({"k":"\/\u0041\b\f"})", "k", "/u0041bf"},
    {"doubled_backslashes", R"({"pipePath":"\\\\.\\pipe\\zok"})", "pipePath", R"(\\.\pipe\zok)"},
    {"empty_value_is_present", R"({"k":""})", "k", ""},
    {"spaces_kept", R"({"k":"  a  "})", "k", "  a  "},
    {"raw_line_feed_kept", "{\"k\":\"a\nb\"}", "k", "a\nb"},
    {"non_ascii_kept", "{\"k\":\"\xED\x86\xA0\xED\x81\xB0\"}", "k", "\xED\x86\xA0\xED\x81\xB0"},
    {"number_value", R"({"k":12})", "k", std::nullopt},
    {"null_value", R"({"k":null})", "k", std::nullopt},
    {"true_value", R"({"k":true})", "k", std::nullopt},
    {"object_value", R"({"k":{"k":"x"}})", "k", std::nullopt},
    {"missing_closing_quote", R"({"k":"abc)", "k", std::nullopt},
    {"ends_in_backslash", R"({"k":"abc\)", "k", std::nullopt},
    {"ends_after_colon", R"({"k":)", "k", std::nullopt},
    {"ends_after_colon_and_space", "{\"k\": \n", "k", std::nullopt},
    {"no_colon", R"({"k")", "k", std::nullopt},
    {"first_occurrence_only", R"({"k":1,"k":"later"})", "k", std::nullopt},
    {"value_equal_to_key_then_field", R"({"a":"k","k":"v"})", "k", "v"},
    {"value_equal_to_key_then_string_field", R"({"a":"k","b":"w","k":"v"})", "k", "w"},
    {"value_equal_to_key_then_number_field", R"({"a":"k","b":2,"k":"v"})", "k", std::nullopt},
    {"longer_name_after", R"({"tokenType":"x"})", "token", std::nullopt},
    {"longer_name_before", R"({"mytoken":"x"})", "token", std::nullopt},
    {"longer_names_then_key", R"({"tokenType":"x","mytoken":"y","token":"z"})", "token", "z"},
    {"text_between_key_and_colon", R"({"k","b":"second"})", "k", "second"},
    {"case_sensitive", R"({"Token":"x"})", "token", std::nullopt},
    {"key_absent", R"({"a":"b"})", "k", std::nullopt},
    {"empty_text", "", "k", std::nullopt},
};

void PrintTo(const FieldCase& c, std::ostream* os) {
  *os << c.name;
}

class JsonStringField : public ::testing::TestWithParam<FieldCase> {};

// Key and text come from the same row, and the whole optional is compared, so a wrong value and a
// wrong absence both fail.
TEST_P(JsonStringField, TakesTheFirstOccurrencesStringValue) {
  EXPECT_EQ(hook::json_string_field(GetParam().text, GetParam().key), GetParam().value);
}

std::string case_name(const ::testing::TestParamInfo<FieldCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonStringField, ::testing::ValuesIn(FIELD_CASES), case_name);

} // namespace
