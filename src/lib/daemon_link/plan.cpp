// Plan detection: the credentials file's tier and subscription against a fixed table.
#include "daemon_link/plan.h"

#include "os/env.h"
#include "os/fs.h"
#include "os/path.h"
#include "os/utf8.h"

namespace tray {
namespace {

constexpr const char* LABEL_MAX_20X = "Claude Max 20\u00D7 ($200)";
constexpr const char* LABEL_MAX_5X = "Claude Max 5\u00D7 ($100)";
constexpr const char* LABEL_PRO = "Claude Pro ($20)";

// The credentials file holds little; this only keeps a stray huge file out of memory.
constexpr std::size_t MAX_CREDENTIALS_BYTES = 16u << 20;

enum class Field { tier, subscription };
enum class Test { contains, equals };

struct PlanRow {
  Field field;
  Test test;
  const char* needle;
  std::uint32_t usd;
  const char* label;
};

// First match wins, so the 200 rows come before the 100 rows before the 20 rows.
constexpr PlanRow PLAN_TABLE[] = {
    {Field::tier, Test::contains, "max_20x", 200, LABEL_MAX_20X},
    {Field::subscription, Test::contains, "max_20x", 200, LABEL_MAX_20X},
    {Field::tier, Test::contains, "20x", 200, LABEL_MAX_20X},
    {Field::subscription, Test::contains, "20x", 200, LABEL_MAX_20X},
    {Field::tier, Test::contains, "max_5x", 100, LABEL_MAX_5X},
    {Field::subscription, Test::contains, "max_5x", 100, LABEL_MAX_5X},
    {Field::tier, Test::contains, "5x", 100, LABEL_MAX_5X},
    {Field::subscription, Test::contains, "5x", 100, LABEL_MAX_5X},
    {Field::subscription, Test::equals, "max", 100, LABEL_MAX_5X},
    {Field::tier, Test::contains, "max", 100, LABEL_MAX_5X},
    {Field::subscription, Test::equals, "pro", 20, LABEL_PRO},
    {Field::tier, Test::contains, "pro", 20, LABEL_PRO},
};

std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

const std::string* string_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

} // namespace

std::string find_json_string_lower(const nlohmann::json& value, std::string_view key) {
  if (const auto* s = string_member(value, key)) return ascii_lower(*s);
  if (!value.is_object()) return {};
  // nlohmann's objects are std::map<std::string, …>: iteration is already in byte order.
  for (const auto& [name, member] : value.items())
    if (const auto* s = string_member(member, key)) return ascii_lower(*s);
  return {};
}

std::string default_plan_label() {
  return LABEL_PRO;
}

DetectedPlan plan_for(std::string_view tier, std::string_view subscription) {
  for (const PlanRow& row : PLAN_TABLE) {
    const std::string_view text = row.field == Field::tier ? tier : subscription;
    const bool hit = row.test == Test::equals ? text == row.needle
                                              : text.find(row.needle) != std::string_view::npos;
    if (hit) return {row.usd, row.label};
  }
  return {};
}

DetectedPlan plan_from_credentials(std::string_view text) {
  if (!os::is_valid_utf8(text) || text.starts_with("\xEF\xBB\xBF")) return {};
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return {};
  return plan_for(find_json_string_lower(doc, "rateLimitTier"),
                  find_json_string_lower(doc, "subscriptionType"));
}

DetectedPlan detect_plan() {
  // A set USERPROFILE wins even when HOME holds the file; one that is not Unicode names no
  // path we can open.
  os::EnvValue home = os::env_read("USERPROFILE");
  if (home.state == os::EnvValue::unset) home = os::env_read("HOME");
  if (home.state != os::EnvValue::text) return {};
  const std::string path = os::path_join(os::path_join(home.value, ".claude"), ".credentials.json");
  const auto text = os::read_file(path, MAX_CREDENTIALS_BYTES);
  if (!text) return {};
  return plan_from_credentials(*text);
}

} // namespace tray
