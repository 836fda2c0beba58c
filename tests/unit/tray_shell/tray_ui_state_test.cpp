// The saved display record: the strict loader as one table, and the writers' exact bytes.
#include <gtest/gtest.h>

#include <optional>

#include "tray_shell/tray_ui_state.h"

namespace {

using tray::TrayUiState;

// Leaving out the last three arguments gives 104, 4 and "translucent", the values the loader must
// fill in for absent optional members. The rows that omit them lean on this, so changing a default
// here changes what those rows assert.
TrayUiState record(std::int32_t x, std::int32_t y, bool mini, bool snap, std::int32_t margin = 104,
                   std::uint32_t collapse = 4, std::string hud = "translucent") {
  // The values go in by position: x and y share a type, as do the two flags, so a swap would still
  // compile.
  return TrayUiState{x, y, mini, snap, margin, collapse, std::move(hud)};
}

// One row of the loader's table. An empty want demands a refusal; otherwise the parsed state must
// equal it in full.
struct LoadCase {
  const char* name;
  std::string text;
  std::optional<TrayUiState> want; // none: no saved state
};

// Defined ahead of the table because several rows join text to it while the table is being
// initialised, and objects in one source file are initialised in order of definition.
const std::string FULL =
    R"({"x":10,"y":20,"mini":true,"snap_enabled":false,)"
    R"("bottom_center_margin":150,"auto_collapse_sec":10,"hud_opacity":"solid"})";

// Limits come in pairs: x loads at 2147483647 and is refused at 2147483648, the delay loads at
// 4294967295 and is refused at 4294967296. A known member may not repeat, even with an equal
// value, while the unknown "extra" may. Range and meaning are left alone: a margin of 5 and the
// style "neon" with an escaped letter both load, the escape becoming the bytes C3 A9.
const LoadCase LOAD_CASES[] = {
    {"all seven", FULL, record(10, 20, true, false, 150, 10, "solid")},
    {"another order, extra keys of every kind",
     R"({"hud_opacity":"solid","extra":{"x":"nested","a":[1,2.5,null,{}]},"snap_enabled":true,)"
     R"("mini":false,"more":-1.5e3,"y":-7,"x":-2147483648,"extra":"twice is fine"})",
     record(-2147483648, -7, false, true, 104, 4, "solid")},
    {"optional fields absent", R"({"x":1,"y":2,"mini":false,"snap_enabled":true})",
     record(1, 2, false, true, 104, 4, "translucent")},
    {"values taken unchecked",
     R"({"x":2147483647,"y":0,"mini":false,"snap_enabled":true,"bottom_center_margin":5,)"
     R"("auto_collapse_sec":4294967295,"hud_opacity":"neon \u00e9"})",
     record(2147483647, 0, false, true, 5, 4294967295u, "neon \xC3\xA9")},
    {"white space all around", " \r\n\t" + FULL + "\n\r\t ",
     record(10, 20, true, false, 150, 10, "solid")},
    {"negative zero is an integer", R"({"x":-0,"y":0,"mini":false,"snap_enabled":true})",
     record(0, 0, false, true)},

    {"byte-order mark", "\xEF\xBB\xBF" + FULL, std::nullopt},
    {"mini as the number 1", R"({"x":1,"y":2,"mini":1,"snap_enabled":true})", std::nullopt},
    {"snap_enabled as a string", R"({"x":1,"y":2,"mini":true,"snap_enabled":"true"})",
     std::nullopt},
    {"repeated member", R"({"x":1,"y":2,"x":3,"mini":true,"snap_enabled":true})", std::nullopt},
    {"repeated optional member",
     R"({"x":1,"y":2,"mini":true,"snap_enabled":true,"hud_opacity":"solid","hud_opacity":"solid"})",
     std::nullopt},
    {"fraction", R"({"x":1.0,"y":2,"mini":true,"snap_enabled":true})", std::nullopt},
    {"exponent", R"({"x":1,"y":2e1,"mini":true,"snap_enabled":true})", std::nullopt},
    {"x beyond 32 bits", R"({"x":2147483648,"y":2,"mini":true,"snap_enabled":true})", std::nullopt},
    {"y below 32 bits", R"({"x":0,"y":-2147483649,"mini":true,"snap_enabled":true})", std::nullopt},
    {"margin beyond 32 bits",
     R"({"x":0,"y":0,"mini":true,"snap_enabled":true,"bottom_center_margin":3000000000})",
     std::nullopt},
    {"negative delay", R"({"x":0,"y":0,"mini":true,"snap_enabled":true,"auto_collapse_sec":-1})",
     std::nullopt},
    {"delay beyond 32 bits",
     R"({"x":0,"y":0,"mini":true,"snap_enabled":true,"auto_collapse_sec":4294967296})",
     std::nullopt},
    {"null style", R"({"x":0,"y":0,"mini":true,"snap_enabled":true,"hud_opacity":null})",
     std::nullopt},
    {"style as a number", R"({"x":0,"y":0,"mini":true,"snap_enabled":true,"hud_opacity":1})",
     std::nullopt},
    {"field holding an object", R"({"x":{},"y":0,"mini":true,"snap_enabled":true})", std::nullopt},
    {"field holding an array", R"({"x":0,"y":[0],"mini":true,"snap_enabled":true})", std::nullopt},
    {"text after the brace", FULL + " x", std::nullopt},
    {"a second value after the brace", FULL + "{}", std::nullopt},
    {"empty file", "", std::nullopt},
    {"only white space", " \n", std::nullopt},
    {"missing y", R"({"x":1,"mini":true,"snap_enabled":true})", std::nullopt},
    {"missing snap_enabled", R"({"x":1,"y":2,"mini":true})", std::nullopt},
    {"names match exactly", R"({"X":1,"y":2,"mini":true,"snap_enabled":true})", std::nullopt},
    {"an array in place of the object", R"([1,2,true,true])", std::nullopt},
    {"a bare number", "1", std::nullopt},
    {"an extra member that is no JSON", R"({"x":1,"y":2,"mini":true,"snap_enabled":true,"e":tru})",
     std::nullopt},
    {"not UTF-8",
     R"({"x":1,"y":2,"mini":true,"snap_enabled":true,"e":")"
     "\xFF"
     R"("})",
     std::nullopt},
    {"cut short", R"({"x":1,"y":2,"mini":true,"snap_enabled":true)", std::nullopt},
};

TEST(TrayUiStateLoader, AcceptsOnlyTheStrictRecord) {
  for (const auto& c : LOAD_CASES) {
    const auto got = tray::parse_tray_ui_state(c.text);
    // Only the refusal is checked for rows without a state, not its wording, so error texts can
    // change without touching the table.
    if (c.want) {
      // Fatal because the next line needs a value. It leaves the whole test, so rows after an
      // unexpected refusal do not run.
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      EXPECT_EQ(got.value(), *c.want) << c.name;
    } else {
      EXPECT_FALSE(got) << c.name << " loaded";
    }
  }
}

TEST(TrayUiStateLoader, TypeErrorsNameTheRecord) {
  // An empty array is well-formed JSON of the wrong type, so the refusal comes from the record's
  // shape and not from the syntax.
  const auto got = tray::parse_tray_ui_state("[]");
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().find("struct TrayUiState"), std::string::npos) << got.error();
}

TEST(TrayUiStateWriter, WritesThePrettyFormByteForByte) {
  // Whole-string equality fixes the member order, the two-space indent, the blank after each colon
  // and the absence of a newline after the closing brace.
  EXPECT_EQ(tray::format_tray_ui_state(record(-12, 900, true, false, 60, 0, "solid")),
            "{\n"
            "  \"x\": -12,\n"
            "  \"y\": 900,\n"
            "  \"mini\": true,\n"
            "  \"snap_enabled\": false,\n"
            "  \"bottom_center_margin\": 60,\n"
            "  \"auto_collapse_sec\": 0,\n"
            "  \"hud_opacity\": \"solid\"\n"
            "}");
}

TEST(TrayUiStateWriter, EscapesTheStyleTheJsonWay) {
  // The style mixes characters that need escaping with some that must pass through. The blank
  // after \x01 also ends that hex escape in the C++ literal.
  const std::string text = tray::format_tray_ui_state(
      record(0, 0, false, true, 104, 4, "q\"b\\s/\n\t\x01 \xED\x95\x9C"));
  EXPECT_NE(text.find(R"("hud_opacity": "q\"b\\s/\n\t\u0001 )"
                      "\xED\x95\x9C\"\n}"),
            std::string::npos)
      << text;
}

TEST(TrayUiStateWriter, WhatItWritesLoadsBack) {
  // The first state sits at the ends of the integer ranges with a negative margin and an empty
  // style; the second has quotes and a backslash that must survive escaping and parsing.
  for (const auto& state : {record(-2147483648, 2147483647, true, false, -5, 4294967295u, ""),
                            record(3, 4, false, true, 500, 7, "\"odd\" \\ style")}) {
    const auto back = tray::parse_tray_ui_state(tray::format_tray_ui_state(state));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back.value(), state);
  }
}

TEST(TrayUiStateReply, IsCompactInTheRecordsKeyOrder) {
  // The reply has the same members in the same order as the saved form, but no white space, so the
  // two writers must be changed together when a member is added.
  EXPECT_EQ(tray::tray_ui_state_json(record(5, -6, false, true, 5, 7, "neon")),
            R"({"x":5,"y":-6,"mini":false,"snap_enabled":true,"bottom_center_margin":5,)"
            R"("auto_collapse_sec":7,"hud_opacity":"neon"})");
}

} // namespace
