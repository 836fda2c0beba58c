// The lock file's strict reading: accepted records and every shape that gives none.
#include "daemon_link/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <future>

#include "test_support.h"

namespace {

using tray::LockFile;

// Sixteen bytes is the shortest token accepted; token_15_bytes drops one byte and gives none. It
// is defined above the table because objects at namespace scope in one file are initialised in
// order, and the table copies it.
const std::string T16 = "0123456789abcdef";

// An expected value of nullopt means the text must be refused as a whole; there is no partly
// filled record.
struct LockCase {
  const char* name;
  std::string text;
  std::optional<LockFile> expected;
};

// Named in the test list by its case, not by a dump of its bytes.
void PrintTo(const LockCase& c, std::ostream* os) {
  *os << c.name;
}

// The port must be a JSON integer from 1 to 65535, so 8080.0 and 8e3 are refused although their
// values are whole. Only keys of the outermost object count: the nested "port" members in x and y
// neither supply the port nor clash with it. A key repeated at the top level gives none, even when
// both values are equal. Token length is counted in bytes after escapes are decoded, so six Hangul
// syllables of three bytes each make 18 and pass.
const LockCase LOCK_CASES[] = {
    {"plain", R"({"port":8080,"token":"0123456789abcdef"})", LockFile{8080, T16}},
    {"white_space_around", " \t\r\n{ \"token\" : \"0123456789abcdef\" , \"port\" : 1 }\r\n ",
     LockFile{1, T16}},
    {"highest_port", R"({"port":65535,"token":"0123456789abcdef"})", LockFile{65535, T16}},
    {"pipe_path_and_nested_keys",
     R"({"pipePath":"\\\\.\\pipe\\zok","port":9,"x":{"port":"a","token":1},"token":"0123456789abcdef","y":[1,{"port":2}]})",
     LockFile{9, T16}},
    {"escapes_decoded", R"({"port":7,"token":"\u0041BCDEFGHIJKLMN\/P"})",
     LockFile{7, "ABCDEFGHIJKLMN/P"}},
    {"six_three_byte_chars", R"({"port":7,"token":"가나다라마바"})", LockFile{7, "가나다라마바"}},
    {"byte_order_mark", "\xEF\xBB\xBF{\"port\":8080,\"token\":\"0123456789abcdef\"}", std::nullopt},
    {"second_object", R"({"port":8080,"token":"0123456789abcdef"}{})", std::nullopt},
    {"second_number", R"({"port":8080,"token":"0123456789abcdef"} 1)", std::nullopt},
    {"fraction", R"({"port":8080.0,"token":"0123456789abcdef"})", std::nullopt},
    {"exponent", R"({"port":8e3,"token":"0123456789abcdef"})", std::nullopt},
    {"port_string", R"({"port":"8080","token":"0123456789abcdef"})", std::nullopt},
    {"port_70000", R"({"port":70000,"token":"0123456789abcdef"})", std::nullopt},
    {"port_65536", R"({"port":65536,"token":"0123456789abcdef"})", std::nullopt},
    {"port_negative", R"({"port":-1,"token":"0123456789abcdef"})", std::nullopt},
    {"port_null", R"({"port":null,"token":"0123456789abcdef"})", std::nullopt},
    {"port_object", R"({"port":{"v":1},"token":"0123456789abcdef"})", std::nullopt},
    {"port_zero", R"({"port":0,"token":"0123456789abcdef"})", std::nullopt},
    {"port_huge", R"({"port":99999999999999999999999,"token":"0123456789abcdef"})", std::nullopt},
    {"token_15_bytes", R"({"port":8080,"token":"0123456789abcde"})", std::nullopt},
    {"token_number", R"({"port":8080,"token":1234567890123456})", std::nullopt},
    {"repeated_port", R"({"port":1,"port":2,"token":"0123456789abcdef"})", std::nullopt},
    {"repeated_token", R"({"port":1,"token":"0123456789abcdef","token":"0123456789abcdef"})",
     std::nullopt},
    {"missing_port", R"({"token":"0123456789abcdef"})", std::nullopt},
    {"missing_token", R"({"port":8080})", std::nullopt},
    {"keys_case_sensitive", R"({"Port":8080,"token":"0123456789abcdef"})", std::nullopt},
    {"top_level_array", R"([{"port":8080,"token":"0123456789abcdef"}])", std::nullopt},
    {"trailing_comma", R"({"port":8080,"token":"0123456789abcdef",})", std::nullopt},
    {"not_utf8", "{\"port\":8080,\"token\":\"0123456789abcde\xFF\"}", std::nullopt},
    {"empty", "", std::nullopt},
    // A control character in the token would end the Authorization header line early.
    {"token_cr_lf", R"({"port":8080,"token":"0123456789abcdef\r\nX-Evil: 1"})", std::nullopt},
    {"token_nul", R"({"port":8080,"token":"0123456789abcdef\u0000"})", std::nullopt},
    {"token_tab", R"({"port":8080,"token":"0123456789\tabcdef"})", std::nullopt},
    {"token_del", R"({"port":8080,"token":"0123456789abcdef\u007f"})", std::nullopt},
};

class LockFileParse : public testing::TestWithParam<LockCase> {};

TEST_P(LockFileParse, GivesTheRecordOrNone) {
  EXPECT_EQ(tray::parse_lock_file(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockFileParse, testing::ValuesIn(LOCK_CASES),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ReadLockFile, ReadsTheFileAfreshAndGivesNoneWithoutOne) {
  zok_test::ScratchDir dir;
  const std::string path = dir.at("daemon.lock");
  EXPECT_EQ(tray::read_lock_file(path), std::nullopt);
  dir.write("daemon.lock", R"({"port":4242,"token":"0123456789abcdef"})");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(tray::read_lock_file(path), (LockFile{4242, T16}));
  // The same path now holds another port, so a reader that kept its first result would still give
  // 4242 and fail below.
  dir.write("daemon.lock", R"({"port":4343,"token":"0123456789abcdef"})");
  EXPECT_EQ(tray::read_lock_file(path), (LockFile{4343, T16}));
  EXPECT_EQ(tray::read_lock_file(dir.path()), std::nullopt); // a folder is no lock file
}

// A FIFO at the lock path (nobody writing) counts as no file: the read never waits on it.
TEST(ReadLockFile, AFifoIsNoLockFileAndIsNotWaitedOn) {
  zok_test::ScratchDir dir;
  const std::string fifo = dir.at("daemon.lock");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The read runs on its own thread so that the test can give up on it; a blocked call on the
  // test's thread would hang the whole run.
  auto read = std::async(std::launch::async, [&] { return tray::read_lock_file(fifo); });
  if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Opening the write end releases a reader that is blocked in open, and closing it at once
    // gives that reader end of file. Without this, get() below would wait for ever after a
    // failure. O_NONBLOCK keeps this open from blocking in its turn when nobody is reading.
    ADD_FAILURE() << "the read waits on the FIFO";
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // lets it go
  }
  EXPECT_EQ(read.get(), std::nullopt);
  // /dev/zero never reaches an end, so a reader that opened it and read to end of file would not
  // return.
  EXPECT_EQ(tray::read_lock_file("/dev/zero"), std::nullopt);
}

} // namespace
