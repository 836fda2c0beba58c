// TrayUiState's JSON: an event-driven strict reader and hand-written exact writers.
#include "tray_shell/tray_ui_state.h"

#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "os/utf8.h"

namespace tray {
namespace {

using Json = nlohmann::json;

// The values index both FIELD_NAMES and seen. FIELD_COUNT doubles as "no known field is waiting
// for a value".
enum Field : int { X, Y, MINI, SNAP_ENABLED, MARGIN, AUTO_COLLAPSE, HUD_OPACITY, FIELD_COUNT };

// Same order as Field. A name left out here would become an empty view and match an empty key.
constexpr std::array<std::string_view, FIELD_COUNT> FIELD_NAMES = {
    "x", "y", "mini", "snap_enabled", "bottom_center_margin", "auto_collapse_sec", "hud_opacity"};

// Follows the top-level object's members as they stream past: nlohmann would keep the last of
// two repeated keys, so repeats are caught here.
class StateSax {
public:
  // Filled in as members arrive, so optional ones that never come keep the defaults of
  // TrayUiState.
  TrayUiState state;
  std::array<bool, FIELD_COUNT> seen{};
  std::string error;

  // A null for a known field is an error, not a way to ask for the default.
  bool null() { return other_value("null"); }
  bool boolean(bool v) {
    if (!at_field()) return other_value("a boolean");
    if (field_ == MINI) return take(state.mini, v);
    if (field_ == SNAP_ENABLED) return take(state.snap_enabled, v);
    return wrong("a boolean");
  }
  // The parser reports integers with a minus sign here and the rest as unsigned. For -0, v is 0,
  // so it passes as non-negative with u = 0.
  bool number_integer(Json::number_integer_t v) { return integer(v < 0, v, 0); }
  bool number_unsigned(Json::number_unsigned_t v) { return integer(false, 0, v); }
  bool number_float(Json::number_float_t, const Json::string_t&) {
    return other_value("a number with a fraction or an exponent");
  }
  bool string(Json::string_t& s) {
    if (!at_field()) return other_value("a string");
    if (field_ == HUD_OPACITY) return take(state.hud_opacity, std::move(s));
    return wrong("a string");
  }
  bool binary(Json::binary_t&) { return wrong("binary data"); }
  // Depth grows only for the top-level object and for containers inside skipped members; a known
  // field takes neither objects nor arrays.
  bool start_object(std::size_t) {
    if (depth_ == 0) return ++depth_, true;
    if (at_field()) return wrong("an object");
    return ++depth_, true;
  }
  bool end_object() { return --depth_, true; }
  bool start_array(std::size_t) {
    if (depth_ == 0 || at_field()) return wrong("an array");
    return ++depth_, true;
  }
  bool end_array() { return --depth_, true; }
  // Only keys of the top-level object count: in {"extra":{"x":1}} the inner x is ignored and stays
  // unseen. An unknown key leaves field_ at FIELD_COUNT, so its value is skipped, and repeats of
  // it pass.
  bool key(Json::string_t& k) {
    if (depth_ != 1) return true;
    field_ = FIELD_COUNT;
    for (int f = 0; f < FIELD_COUNT; ++f)
      if (k == FIELD_NAMES[f]) field_ = f;
    if (field_ == FIELD_COUNT) return true;
    if (seen[field_]) return fail("duplicate field `" + k + "`");
    seen[field_] = true;
    return true;
  }
  // Syntax errors arrive here from the parser; a text already kept is not overwritten.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (error.empty()) error = e.what();
    return false;
  }

private:
  bool at_field() const { return depth_ == 1 && field_ != FIELD_COUNT; }

  // A value inside a skipped member is fine; the top level itself must be an object.
  bool other_value(const char* what) {
    if (depth_ == 0) return wrong(what);
    if (at_field()) return wrong(what);
    return true;
  }

  // A negative number is read from v, any other from u; the unused one is passed as 0.
  bool integer(bool negative, std::int64_t v, std::uint64_t u) {
    if (!at_field()) return other_value("an integer");
    switch (field_) {
    case X:
    case Y:
    case MARGIN: {
      // The range is tested in 64 bits before the cast, so nothing wraps: -2147483648 passes,
      // 2147483648 fails.
      const bool fits = negative ? v >= std::numeric_limits<std::int32_t>::min()
                                 : u <= std::numeric_limits<std::int32_t>::max();
      if (!fits) return fail("integer out of range for i32");
      const auto value = static_cast<std::int32_t>(negative ? v : static_cast<std::int64_t>(u));
      return take(field_ == X   ? state.x
                  : field_ == Y ? state.y
                                : state.bottom_center_margin,
                  value);
    }
    case AUTO_COLLAPSE:
      if (negative || u > std::numeric_limits<std::uint32_t>::max())
        return fail("integer out of range for u32");
      return take(state.auto_collapse_sec, static_cast<std::uint32_t>(u));
    default:
      return wrong("an integer");
    }
  }

  // Clearing field_ ends the member: until the next known key, no value belongs to a field.
  template <class T, class V> bool take(T& slot, V&& value) {
    slot = std::forward<V>(value);
    field_ = FIELD_COUNT;
    return true;
  }
  // Reads field_ while it is still set, so {"mini": 1} gives "invalid type: an integer, expected
  // field `mini`".
  bool wrong(const char* what) {
    const std::string where =
        at_field() ? "field `" + std::string(FIELD_NAMES[field_]) + "`" : tray_ui_state_expecting;
    return fail(std::string("invalid type: ") + what + ", expected " + where);
  }
  // Keeps the first text, and the false it returns stops the parse.
  bool fail(std::string text) {
    if (error.empty()) error = std::move(text);
    return false;
  }

  // 0 before the top-level object, 1 directly inside it, more inside a skipped member.
  int depth_ = 0;
  int field_ = FIELD_COUNT;
};

// Leaves non-ASCII characters unescaped; invalid UTF-8 becomes the replacement character instead
// of an exception.
std::string json_string(const std::string& s) {
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

const char* json_bool(bool b) {
  return b ? "true" : "false";
}

} // namespace

const char* default_hud_opacity() {
  return "translucent";
}

// Encoding and byte-order mark are checked on the raw text, before the parser sees it. A failure
// at any step returns only the error, never a half-filled state.
Result<TrayUiState> parse_tray_ui_state(std::string_view text) {
  if (!os::is_valid_utf8(text)) return Result<TrayUiState>::fail("the text is not UTF-8");
  // nlohmann would step over a byte-order mark; JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF"))
    return Result<TrayUiState>::fail("a byte-order mark before the value");
  StateSax sax;
  // The final true makes the parser refuse anything but whitespace after the object.
  if (!Json::sax_parse(text, &sax, nlohmann::detail::input_format_t::json, true))
    return Result<TrayUiState>::fail(sax.error.empty() ? "invalid JSON" : sax.error);
  // Only these four are required; a text with x, y and mini alone fails with "missing field
  // `snap_enabled`".
  for (const int f : {X, Y, MINI, SNAP_ENABLED})
    if (!sax.seen[f])
      return Result<TrayUiState>::fail("missing field `" + std::string(FIELD_NAMES[f]) + "`");
  return Result<TrayUiState>::ok(std::move(sax.state));
}

// Indented by two spaces, with no newline at the end. Only hud_opacity needs escaping; the rest
// are numbers and booleans.
std::string format_tray_ui_state(const TrayUiState& s) {
  return "{\n"
         "  \"x\": " +
         std::to_string(s.x) + ",\n  \"y\": " + std::to_string(s.y) +
         ",\n  \"mini\": " + json_bool(s.mini) +
         ",\n  \"snap_enabled\": " + json_bool(s.snap_enabled) +
         ",\n  \"bottom_center_margin\": " + std::to_string(s.bottom_center_margin) +
         ",\n  \"auto_collapse_sec\": " + std::to_string(s.auto_collapse_sec) +
         ",\n  \"hud_opacity\": " + json_string(s.hud_opacity) + "\n}";
}

// The same members in the same order on one line. A new field has to be added to both writers, as
// well as to Field, FIELD_NAMES and the reader's value handlers.
std::string tray_ui_state_json(const TrayUiState& s) {
  return "{\"x\":" + std::to_string(s.x) + ",\"y\":" + std::to_string(s.y) +
         ",\"mini\":" + json_bool(s.mini) + ",\"snap_enabled\":" + json_bool(s.snap_enabled) +
         ",\"bottom_center_margin\":" + std::to_string(s.bottom_center_margin) +
         ",\"auto_collapse_sec\":" + std::to_string(s.auto_collapse_sec) +
         ",\"hud_opacity\":" + json_string(s.hud_opacity) + "}";
}

} // namespace tray
