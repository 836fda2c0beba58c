// The environment's decimal port rule and the lock file's digit run.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "daemon_config.h"

namespace {

// Two tables check hook::parse_decimal_port, which must accept or refuse a whole string, and
// hook::take_ascii_digits, which returns the leading digits and ignores the rest. So "80a" is no
// port for the first, while "80}" gives "80" from the second.
struct PortCase {
  std::string in;
  std::optional<std::uint16_t> port;
};

// One leading plus and any number of zeros are allowed, so length alone is no reason to refuse:
// "0000000000000065535" is 65535, but 65536 is out of range. 0 counts as a valid result, while
// "-0" is refused for its sign.
TEST(ParseDecimalPort, FollowsThePlusDigitsAndRangeRule) {
  const PortCase cases[] = {
      {"80", 80},
      {"+80", 80},
      {"00080", 80},
      {"+000", 0},
      {"0", 0},
      {"65535", 65535},
      {"0000000000000065535", 65535},
      {"65536", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++80", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"8 0", std::nullopt},
      {"0x50", std::nullopt},
      {"80a", std::nullopt},
      {"80+", std::nullopt},
      {"\xEF\xBC\x98\xEF\xBC\x90", std::nullopt}, // full-width 80
  };
  // EXPECT lets the remaining rows run after a failure, and the added quotes keep an empty input
  // visible in the message.
  for (const auto& c : cases)
    EXPECT_EQ(hook::parse_decimal_port(c.in), c.port) << '"' << c.in << '"';
}

struct DigitsCase {
  std::string in;
  std::string digits;
};

// No sign or blank is skipped, so "+80" and " 80" give an empty string. Digits outside ASCII end
// the run as well: "1" followed by a full-width 2 gives "1".
TEST(TakeAsciiDigits, StopsAtTheFirstCharacterThatIsNoAsciiDigit) {
  const DigitsCase cases[] = {
      {"8080,", "8080"}, {"80.9", "80"},
      {"80}", "80"},     {"007x", "007"},
      {"+80", ""},       {"", ""},
      {" 80", ""},       {"1\xEF\xBC\x92", "1"},
      {"\xD9\xA1", ""},  {"0123456789", "0123456789"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hook::take_ascii_digits(c.in), c.digits) << c.in;
}

} // namespace
