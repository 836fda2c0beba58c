// The daemon endpoint: the lock file's text, and the environment route before it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <optional>
#include <ostream>
#include <string>

#include "daemon_config.h"
#include "env_fixture.h"

namespace {

const std::string TOKEN = "0123456789abcdef"; // 16 bytes, the shortest accepted

// An absent pipe is nullopt, which is distinct from a pipe path made of blanks.
struct Expected {
  std::uint16_t port;
  std::string token;
  std::optional<std::string> pipe;
};

// Compares field by field, so a failure names the field that differs. It returns void because
// ASSERT_EQ needs that, and a failed ASSERT_EQ leaves only this helper, not the test that called
// it.
void expect_config(const std::optional<hook::DaemonConfig>& got,
                   const std::optional<Expected>& want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  // Both sides are empty here, so there is nothing to dereference.
  if (!got) return;
  EXPECT_EQ(got->port, want->port);
  EXPECT_EQ(got->token, want->token);
  EXPECT_EQ(got->pipe_path, want->pipe);
}

// The port is pasted in as raw JSON text, so a case can pass a string, null or a malformed number.
std::string lock(const std::string& port_json) {
  return "{\"port\":" + port_json + ",\"token\":\"" + TOKEN + "\"}";
}

struct LockTextCase {
  const char* name;
  std::string text;
  std::optional<Expected> config;
};

// The text is searched, not parsed as JSON. The first quoted "port" counts wherever it stands, and
// the number is read after the next colon: in "name":"port","x":5 that colon belongs to x, so the
// port is 5. Blanks before the number are skipped and digits are read until something else comes,
// so 80.9 gives 80, while a sign or a quote in front gives none. One byte of invalid UTF-8
// anywhere refuses the whole text. The UTF-16 case passes its length, 22, because its zero bytes
// would otherwise end the string.
const LockTextCase LOCK_TEXT_CASES[] = {
    {"plain", lock("8080"), Expected{8080, TOKEN, std::nullopt}},
    {"with_pipe", "{\"port\":1,\"token\":\"" + TOKEN + R"(","pipePath":"\\\\.\\pipe\\zok"})",
     Expected{1, TOKEN, R"(\\.\pipe\zok)"}},
    {"blank_pipe_is_present", "{\"port\":1,\"token\":\"" + TOKEN + R"(","pipePath":"   "})",
     Expected{1, TOKEN, "   "}},
    {"empty_pipe_is_absent", "{\"port\":1,\"token\":\"" + TOKEN + R"(","pipePath":""})",
     Expected{1, TOKEN, std::nullopt}},
    {"port_as_string", lock("\"80\""), std::nullopt},
    {"port_null", lock("null"), std::nullopt},
    {"port_negative", lock("-80"), std::nullopt},
    {"port_plus", lock("+80"), std::nullopt},
    {"port_fraction", lock("80.9"), Expected{80, TOKEN, std::nullopt}},
    {"port_before_brace", "{\"token\":\"" + TOKEN + "\",\"port\":80}",
     Expected{80, TOKEN, std::nullopt}},
    {"port_leading_zeros", lock("00080"), Expected{80, TOKEN, std::nullopt}},
    {"port_largest", lock("65535"), Expected{65535, TOKEN, std::nullopt}},
    {"port_zero", lock("0"), std::nullopt},
    {"port_too_large", lock("65536"), std::nullopt},
    {"port_far_too_large", lock("100000000000000000000"), std::nullopt},
    {"port_after_unicode_space", lock("\n\xE3\x80\x80 80"), Expected{80, TOKEN, std::nullopt}},
    {"port_full_width", lock("\xEF\xBC\x98\xEF\xBC\x90"), std::nullopt},
    {"nested_port_first", "{\"inner\":{\"port\":7},\"port\":9,\"token\":\"" + TOKEN + "\"}",
     Expected{7, TOKEN, std::nullopt}},
    {"port_as_string_value_skips_to_next_colon",
     "{\"name\":\"port\",\"x\":5,\"port\":9,\"token\":\"" + TOKEN + "\"}",
     Expected{5, TOKEN, std::nullopt}},
    {"port_key_ends_text", "{\"token\":\"" + TOKEN + "\",\"port\"", std::nullopt},
    {"port_colon_ends_text", "{\"token\":\"" + TOKEN + "\",\"port\":", std::nullopt},
    {"no_port", "{\"token\":\"" + TOKEN + "\"}", std::nullopt},
    {"port_key_case_sensitive", "{\"Port\":80,\"token\":\"" + TOKEN + "\"}", std::nullopt},
    {"no_token", "{\"port\":80}", std::nullopt},
    {"token_number", "{\"port\":80,\"token\":1234567890123456789}", std::nullopt},
    {"token_fifteen_bytes", "{\"port\":80,\"token\":\"0123456789abcde\"}", std::nullopt},
    {"token_spaces_count", "{\"port\":80,\"token\":\"  0123456789abcd\"}",
     Expected{80, "  0123456789abcd", std::nullopt}},
    {"token_counted_in_bytes",
     "{\"port\":80,\"token\":"
     "\"\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4\xEB\x9D\xBC\xEB\xA7\x88\xEB\xB0\x94\"}",
     Expected{80, "\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4\xEB\x9D\xBC\xEB\xA7\x88\xEB\xB0\x94",
              std::nullopt}},
    {"token_escapes_resolved", "{\"port\":80,\"token\":\"0123456789abcd\\\"\\n\"}",
     Expected{80, "0123456789abcd\"\n", std::nullopt}},
    {"not_json_but_searchable", "port=1 \"port\": 81 garbage \"token\" = : \"" + TOKEN + "\"",
     Expected{81, TOKEN, std::nullopt}},
    {"utf8_bom_is_ordinary", "\xEF\xBB\xBF" + lock("80"), Expected{80, TOKEN, std::nullopt}},
    {"utf16_with_bom",
     std::string("\xFF\xFE{\0\"\0p\0o\0r\0t\0\"\0:\0"
                 "8\0}\0",
                 22),
     std::nullopt},
    {"invalid_byte_elsewhere", lock("80") + "\n\xC3", std::nullopt},
    {"empty_text", "", std::nullopt},
};

// GoogleTest finds this overload through the type's namespace, so it must stay in the same
// namespace as the struct. It prints the case name in place of the raw bytes.
void PrintTo(const LockTextCase& c, std::ostream* os) {
  *os << c.name;
}

class LockText : public ::testing::TestWithParam<LockTextCase> {};

TEST_P(LockText, SearchesPortTokenAndPipePath) {
  expect_config(hook::daemon_config_from_lock_text(GetParam().text), GetParam().config);
}

// The result becomes part of the test's name, so case names must be unique and use only letters,
// digits and underscores.
std::string lock_case_name(const ::testing::TestParamInfo<LockTextCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LockText, ::testing::ValuesIn(LOCK_TEXT_CASES), lock_case_name);

// The lock file each environment case falls back to; it differs in every field from the
// environment's values, so the result shows which source it came from.
const std::string LOCK_TOKEN = "lock-token-0123456789";
// Being at namespace scope, this must follow LOCK_TOKEN, which it copies, and come before the
// table that copies it in turn.
const Expected FROM_LOCK{4321, LOCK_TOKEN, "lock-pipe"};
const std::string ENV_TOKEN = "env-token-0123456789";

struct EnvRouteCase {
  const char* name;
  zok_test::EnvCase vars;
  std::optional<Expected> config;
};

// Port and token must both be valid in the environment; if either fails, every field comes from
// the lock file, even a pipe path the environment does set. The pipe alone never causes that
// fallback: when it is blank or not UTF-8 it is simply absent, and the lock file's pipe is not
// borrowed. Values are trimmed of Unicode blanks before they are checked, so a token of 15 bytes
// with two spaces on each side is 19 bytes long but still too short. One leading plus is accepted
// on the port here, though not in the lock file's text.
const EnvRouteCase ENV_ROUTE_CASES[] = {
    {"plus_port_with_spaces",
     {{"ZOK_DAEMON_PORT", "  +80 "}, {"ZOK_DAEMON_TOKEN", "env-token-0123456789"}},
     Expected{80, ENV_TOKEN, std::nullopt}},
    {"leading_zeros",
     {{"ZOK_DAEMON_PORT", "00080"}, {"ZOK_DAEMON_TOKEN", "env-token-0123456789"}},
     Expected{80, ENV_TOKEN, std::nullopt}},
    {"unicode_space_trimmed",
     {{"ZOK_DAEMON_PORT", "\xE3\x80\x80"
                          "90\xC2\xA0"},
      {"ZOK_DAEMON_TOKEN", "\xE2\x80\x83"
                           "env-token-0123456789\t"}},
     Expected{90, ENV_TOKEN, std::nullopt}},
    {"port_minus",
     {{"ZOK_DAEMON_PORT", "-1"}, {"ZOK_DAEMON_TOKEN", "env-token-0123456789"}},
     FROM_LOCK},
    {"port_zero",
     {{"ZOK_DAEMON_PORT", "0"}, {"ZOK_DAEMON_TOKEN", "env-token-0123456789"}},
     FROM_LOCK},
    {"port_too_large",
     {{"ZOK_DAEMON_PORT", "65536"}, {"ZOK_DAEMON_TOKEN", "env-token-0123456789"}},
     FROM_LOCK},
    {"port_inner_space",
     {{"ZOK_DAEMON_PORT", "8 0"}, {"ZOK_DAEMON_TOKEN", "env-token-0123456789"}},
     FROM_LOCK},
    {"port_hex",
     {{"ZOK_DAEMON_PORT", "0x50"}, {"ZOK_DAEMON_TOKEN", "env-token-0123456789"}},
     FROM_LOCK},
    {"port_blank",
     {{"ZOK_DAEMON_PORT", "   "}, {"ZOK_DAEMON_TOKEN", "env-token-0123456789"}},
     FROM_LOCK},
    {"port_lone_plus",
     {{"ZOK_DAEMON_PORT", "+"}, {"ZOK_DAEMON_TOKEN", "env-token-0123456789"}},
     FROM_LOCK},
    {"port_not_utf8",
     {{"ZOK_DAEMON_PORT", "80\xFF"}, {"ZOK_DAEMON_TOKEN", "env-token-0123456789"}},
     FROM_LOCK},
    {"token_unset", {{"ZOK_DAEMON_PORT", "80"}}, FROM_LOCK},
    {"port_unset", {{"ZOK_DAEMON_TOKEN", "env-token-0123456789"}}, FROM_LOCK},
    {"token_fifteen_after_trim",
     {{"ZOK_DAEMON_PORT", "80"}, {"ZOK_DAEMON_TOKEN", "  0123456789abcde  "}},
     FROM_LOCK},
    {"token_not_utf8",
     {{"ZOK_DAEMON_PORT", "80"}, {"ZOK_DAEMON_TOKEN", "0123456789abcdef\xFF"}},
     FROM_LOCK},
    {"token_six_three_byte_characters",
     {{"ZOK_DAEMON_PORT", "80"},
      {"ZOK_DAEMON_TOKEN",
       "\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4\xEB\x9D\xBC\xEB\xA7\x88\xEB\xB0\x94"}},
     Expected{80, "\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4\xEB\x9D\xBC\xEB\xA7\x88\xEB\xB0\x94",
              std::nullopt}},
    {"pipe_trimmed",
     {{"ZOK_DAEMON_PORT", "80"},
      {"ZOK_DAEMON_TOKEN", "env-token-0123456789"},
      {"ZOK_DAEMON_PIPE", " \\\\.\\pipe\\e "}},
     Expected{80, ENV_TOKEN, "\\\\.\\pipe\\e"}},
    {"pipe_blank_is_absent_not_from_lock",
     {{"ZOK_DAEMON_PORT", "80"},
      {"ZOK_DAEMON_TOKEN", "env-token-0123456789"},
      {"ZOK_DAEMON_PIPE", "   "}},
     Expected{80, ENV_TOKEN, std::nullopt}},
    {"pipe_not_utf8_is_absent",
     {{"ZOK_DAEMON_PORT", "80"},
      {"ZOK_DAEMON_TOKEN", "env-token-0123456789"},
      {"ZOK_DAEMON_PIPE", "p\xFF"}},
     Expected{80, ENV_TOKEN, std::nullopt}},
    {"pipe_ignored_when_port_invalid",
     {{"ZOK_DAEMON_PORT", "x"},
      {"ZOK_DAEMON_TOKEN", "env-token-0123456789"},
      {"ZOK_DAEMON_PIPE", "env-pipe"}},
     FROM_LOCK},
    {"nothing_set", {}, FROM_LOCK},
};

void PrintTo(const EnvRouteCase& c, std::ostream* os) {
  *os << c.name;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one the fixture already has.
class EnvRoute : public zok_test::RelayEnvTest,
                 public ::testing::WithParamInterface<EnvRouteCase> {};

TEST_P(EnvRoute, EnvironmentWhollyOrLockFileWholly) {
  // The lock file is written for every case, including those where the environment should win, so
  // a result that mixes the two sources is caught.
  const std::string path = write_temp_file(
      "daemon.lock", "{\"port\":4321,\"token\":\"" + LOCK_TOKEN + "\",\"pipePath\":\"lock-pipe\"}");
  ::setenv("ZOK_DAEMON_LOCK", path.c_str(), 1);
  // None of the cases sets ZOK_DAEMON_LOCK, so the path set above is still there for the fallback.
  // All variables must be in place before load_daemon_config runs, since it reads them during the
  // call.
  set_env(GetParam().vars);
  expect_config(hook::load_daemon_config(), GetParam().config);
}

std::string env_case_name(const ::testing::TestParamInfo<EnvRouteCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, EnvRoute, ::testing::ValuesIn(ENV_ROUTE_CASES), env_case_name);

// When write is false no file is made and bytes is not used, which sets a missing file apart from
// an empty one.
struct LockFileCase {
  const char* name;
  bool write;
  std::string bytes;
  std::optional<Expected> config;
};

void PrintTo(const LockFileCase& c, std::ostream* os) {
  *os << c.name;
}

class LockFile : public zok_test::RelayEnvTest,
                 public ::testing::WithParamInterface<LockFileCase> {};

TEST_P(LockFile, FileIsReadWholeAtTheLockPath) {
  // Only the data folder is given to the loader below, so the file must bear the name daemon.lock
  // to be found in it.
  if (GetParam().write) write_temp_file("daemon.lock", GetParam().bytes);
  ::setenv("ZOK_DATA_DIR", dir_.c_str(), 1);
  expect_config(hook::load_daemon_config(), GetParam().config);
}

// The table may stand below the TEST_P that uses it, because the cases are bound to the test by
// the INSTANTIATE line further down. In not_utf8 the stray byte comes after a complete record and
// still makes the whole file count for nothing.
const LockFileCase LOCK_FILE_CASES[] = {
    {"found_through_data_dir", true, lock("80"), Expected{80, TOKEN, std::nullopt}},
    {"missing_file", false, "", std::nullopt},
    {"not_utf8", true, lock("80") + "\xFF", std::nullopt},
};

std::string file_case_name(const ::testing::TestParamInfo<LockFileCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LockFile, ::testing::ValuesIn(LOCK_FILE_CASES), file_case_name);

using LoadConfig = zok_test::RelayEnvTest;

TEST_F(LoadConfig, LockPathNamingAFolderGivesNone) {
  ::setenv("ZOK_DAEMON_LOCK", dir_.c_str(), 1);
  // The path exists, so a check for existence alone would not be enough to give this result.
  EXPECT_FALSE(hook::load_daemon_config().has_value());
}

// A FIFO at the lock path would block the relay for ever; it counts as no file.
TEST_F(LoadConfig, LockPathNamingAFifoGivesNoneAtOnce) {
  const std::string fifo = (dir_ / "daemon.lock").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv("ZOK_DAEMON_LOCK", fifo.c_str(), 1);
  // The load runs on another thread so that a call that blocks can be noticed and reported instead
  // of stopping the test run.
  auto load = std::async(std::launch::async, [] { return hook::load_daemon_config(); });
  if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // After the failure is recorded, the FIFO's write end is opened and closed. That wakes a
    // reader blocked in open and hands it end of file, so get() below can return. The non-blocking
    // flag makes the open fail at once if no reader is there.
    ADD_FAILURE() << "the relay waits on the FIFO";
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // lets it go
  }
  EXPECT_FALSE(load.get().has_value());
}

// The body sets no variable itself, so it relies on the fixture for an environment that names no
// lock path.
TEST_F(LoadConfig, NoLockPathGivesNone) {
  EXPECT_FALSE(hook::load_daemon_config().has_value());
}

} // namespace
