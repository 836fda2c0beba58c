// The coding agent's paid plan, read from its credentials file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tray {

struct DetectedPlan {
  std::uint32_t usd = 0; // 200, 100, 20, or 0 for none
  std::string label;     // empty for none
  bool operator==(const DetectedPlan&) const = default;
};

// The key's string at the top level, else in the first member object (keys in byte order) that
// holds it as a string; ASCII letters lowered. Empty when absent.
std::string find_json_string_lower(const nlohmann::json& value, std::string_view key);

std::string default_plan_label();

// The first matching row of the plan table for a tier and a subscription (both lowered).
DetectedPlan plan_for(std::string_view tier, std::string_view subscription);

// Strict JSON of the credentials file; anything unreadable gives no plan.
DetectedPlan plan_from_credentials(std::string_view text);

// The credentials file below USERPROFILE, else HOME (values as they are).
DetectedPlan detect_plan();

} // namespace tray
