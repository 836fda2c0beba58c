// The reading rule of both channels, fed chunk by chunk through a scripted reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "transport.h"

namespace {

// nullopt in a script is a failed read; past the script's end every read is the end of the stream.
using Script = std::vector<std::optional<std::string>>;

// A row scripts what successive reads deliver and states what hook::read_answer must return. A
// chunk reading "never read" is a trap placed after the point where reading has to stop.
struct ReadCase {
  const char* name;
  // One entry per read call; each chunk must fit the 4096-byte buffer, because the scripted reader
  // copies it whole.
  Script script;
  std::size_t max_bytes;
  // The bytes kept, head included; anything past the announced body or past max_bytes is cut off.
  std::string bytes;
  std::size_t reads; // read calls made, the one that ended the reading included
  bool too_large;
  // False only in rows where a valid announced length was not reached; without a usable length, or
  // without a complete head, true is expected even after a failed read.
  bool body_complete;
};

// 1048576 bytes, far above what any row delivers, so the bound plays no part where it is used.
const std::size_t BIG = std::size_t{1} << 20;
const std::string HEAD = "HTTP/1.1 200 OK\r\n";

// Puts every possible split of the head's end and of the body between two reads.
Script one_byte_per_read(const std::string& s) {
  Script out;
  for (const char c : s)
    out.emplace_back(std::string(1, c));
  return out;
}

// 40 bytes long, so the row that sends it byte by byte expects exactly 40 reads and none to look
// for the end of the stream.
const std::string LEN2 = HEAD + "Content-Length: 2\r\n\r\nhi";

// With length 5 and "helloXYZ" in one read, the three extra bytes are dropped and no second read
// is made. Without a usable length one more read is needed to see the end, hence 4 reads for 3
// chunks. The length 18446744073709551615 plus the head's size would overflow 64 bits; the row
// expects reading to the end and an incomplete body. Ten bytes with a bound of 10 are fine, and
// only an eleventh sets too_large, with the first ten kept.
const ReadCase READ_CASES[] = {
    {"one_byte_per_read", one_byte_per_read(LEN2), BIG, LEN2, LEN2.size(), false, true},
    {"crlfcrlf_over_four_reads",
     {HEAD + "Content-Length: 0\r", "\n", "\r", "\n", "never read"},
     BIG,
     HEAD + "Content-Length: 0\r\n\r\n",
     4,
     false,
     true},
    {"crlfcrlf_over_two_reads",
     {HEAD + "Content-Length: 3\r\n", "\r\nabc", "never read"},
     BIG,
     HEAD + "Content-Length: 3\r\n\r\nabc",
     2,
     false,
     true},
    {"length_5_with_8_in_one_read",
     {HEAD + "Content-Length: 5\r\n\r\nhelloXYZ", "never read"},
     BIG,
     HEAD + "Content-Length: 5\r\n\r\nhello",
     1,
     false,
     true},
    {"length_0_ends_at_head",
     {HEAD + "Content-Length: 0\r\n\r\n", "never read"},
     BIG,
     HEAD + "Content-Length: 0\r\n\r\n",
     1,
     false,
     true},
    {"body_completed_by_later_read",
     {HEAD + "Content-Length: 6\r\n\r\nab", "cd", "efXX", "never read"},
     BIG,
     HEAD + "Content-Length: 6\r\n\r\nabcdef",
     3,
     false,
     true},
    {"body_holds_crlfcrlf",
     {HEAD + "Content-Length: 6\r\n\r\n\r\n\r\nab", "never read"},
     BIG,
     HEAD + "Content-Length: 6\r\n\r\n\r\n\r\nab",
     1,
     false,
     true},
    {"no_length_reads_to_end",
     {HEAD + "\r\n", "abc", "def"},
     BIG,
     HEAD + "\r\nabcdef",
     4,
     false,
     true},
    {"invalid_length_reads_to_end",
     {HEAD + "Content-Length: x\r\nContent-Length: 1\r\n\r\nab"},
     BIG,
     HEAD + "Content-Length: x\r\nContent-Length: 1\r\n\r\nab",
     2,
     false,
     true},
    {"failed_read_ends_reading",
     {HEAD + "\r\n", "abc", std::nullopt, "never read"},
     BIG,
     HEAD + "\r\nabc",
     3,
     false,
     true},
    {"failed_read_before_head",
     {"HTTP/1.1 2", std::nullopt, "00 OK\r\n\r\n"},
     BIG,
     "HTTP/1.1 2",
     2,
     false,
     true},
    {"end_before_any_byte", {}, BIG, "", 1, false, true},
    {"short_body",
     {HEAD + "Content-Length: 10\r\n\r\nabc"},
     BIG,
     HEAD + "Content-Length: 10\r\n\r\nabc",
     2,
     false,
     false},
    {"short_body_failed_read",
     {HEAD + "Content-Length: 4\r\n\r\nab", std::nullopt},
     BIG,
     HEAD + "Content-Length: 4\r\n\r\nab",
     2,
     false,
     false},
    {"largest_length_reads_to_end",
     {HEAD + "Content-Length: 18446744073709551615\r\n\r\nab", "cd"},
     BIG,
     HEAD + "Content-Length: 18446744073709551615\r\n\r\nabcd",
     3,
     false,
     false},
    {"broken_bytes_keep_the_length_line",
     {HEAD + "A: \xE2\x82\r\nContent-Length: 2\r\n\r\nhiZZ"},
     BIG,
     HEAD + "A: \xE2\x82\r\nContent-Length: 2\r\n\r\nhi",
     1,
     false,
     true},
    {"exactly_at_bound", {"0123456789"}, 10, "0123456789", 2, false, true},
    {"one_over_bound", {"01234", "56789", "X"}, 10, "0123456789", 3, true, true},
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

class ReadAnswer : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadAnswer, StopsAtEndFailureOrAnnouncedBody) {
  const auto& c = GetParam();
  std::size_t reads = 0;
  // Follows the convention of a read call: a positive count for bytes, 0 for the end of the
  // stream, -1 for a failure.
  const auto read_some = [&](char* buffer, std::size_t capacity) -> long {
    EXPECT_EQ(capacity, 4096u);
    // Counts before any return, so the read that reports the end or the failure is included in the
    // total.
    const std::size_t i = reads++;
    if (i >= c.script.size()) return 0;
    if (!c.script[i]) return -1;
    const std::string& chunk = *c.script[i];
    // Names the fault directly when reading goes on too long; the count check below would show
    // only a number.
    EXPECT_NE(chunk, "never read");
    std::memcpy(buffer, chunk.data(), chunk.size());
    return static_cast<long>(chunk.size());
  };
  const hook::ReadAnswer got = hook::read_answer(read_some, c.max_bytes);
  EXPECT_EQ(reads, c.reads);
  EXPECT_EQ(got.too_large, c.too_large);
  EXPECT_EQ(got.bytes, c.bytes);
  EXPECT_EQ(got.body_complete, c.body_complete);
}

std::string read_name(const ::testing::TestParamInfo<ReadCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAnswer, ::testing::ValuesIn(READ_CASES), read_name);

// The head is 42 bytes, so the answer has 10042 and arrives as 4096, 4096 and 1850 bytes. Three
// reads are expected, which also shows that no further read follows once the announced body is
// complete.
TEST(ReadAnswerChunks, ReadsFullChunksOfAnAnswerLongerThanOneChunk) {
  const std::string body(10000, 'q');
  const std::string answer = HEAD + "Content-Length: 10000\r\n\r\n" + body;
  std::size_t at = 0, reads = 0;
  const auto read_some = [&](char* buffer, std::size_t capacity) -> long {
    ++reads;
    // Once everything is delivered this is 0, which the reader's caller takes as the end of the
    // stream.
    const std::size_t n = std::min(capacity, answer.size() - at);
    std::memcpy(buffer, answer.data() + at, n);
    at += n;
    return static_cast<long>(n);
  };
  const hook::ReadAnswer got = hook::read_answer(read_some, BIG);
  EXPECT_EQ(got.bytes, answer);
  // Division rounded up: (10042 + 4095) / 4096 is 3.
  EXPECT_EQ(reads, (answer.size() + 4095) / 4096);
  EXPECT_TRUE(got.body_complete);
}

} // namespace
