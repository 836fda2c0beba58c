// rtkrun's text helpers: lenient base64 decoding and escaping for a JSON string.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "rtkrun.h"

namespace {

// Checks hook::decode_base64_lenient and hook::json_escape. For decoding, a small encoder here
// turns random bytes into padded text, helpers rewrite that text into the other accepted forms,
// and each form must decode to the original bytes. Fixed tables then cover refused characters and
// leftovers, and the escaping tests combine a table with a loop over the control characters below
// 0x20.
constexpr char STANDARD[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A plain padded encoder, the oracle the decoder is checked against.
std::string encode(const std::string& bytes) {
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap to a huge number for inputs shorter than
  // two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts through unsigned char matter where char is signed: a byte such as 0xFF would
    // otherwise extend its sign over the neighbouring bits.
    const auto n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16 |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                   static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6)
      out.push_back(STANDARD[(n >> s) & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte gives two characters and "==", two give three and "=". For "A", 0x41 shifted
  // to 0x410000 yields the indexes 16 and 16, so the result is "QQ==".
  if (rest > 0) {
    unsigned n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out.push_back(STANDARD[(n >> 18) & 63]);
    out.push_back(STANDARD[(n >> 12) & 63]);
    out.push_back(rest == 2 ? STANDARD[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Swaps only the two characters in which the alphabets differ; padding stays as it is.
std::string url_safe(std::string s) {
  for (auto& c : s)
    c = c == '+' ? '-' : c == '/' ? '_' : c;
  return s;
}

std::string wrapped(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Inserts a blank before index 7, a CRLF before 14, a blank before 21 and so on, so breaks
    // fall inside groups of four too.
    if (i > 0 && i % 7 == 0) out += i % 14 == 0 ? "\r\n" : " ";
    out.push_back(s[i]);
  }
  return out;
}

TEST(DecodeBase64Lenient, RoundTripsRandomBytesInEveryAcceptedForm) {
  // The fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 rng(64);
  std::uniform_int_distribution<int> byte(0, 255);
  // Covers every remainder modulo 3, and so every padding, as well as the empty input.
  for (std::size_t n = 0; n <= 100; ++n) {
    std::string bytes(n, '\0');
    for (auto& c : bytes)
      c = static_cast<char>(byte(rng));
    const std::string b64 = encode(bytes);
    std::string unpadded = b64;
    while (!unpadded.empty() && unpadded.back() == '=')
      unpadded.pop_back();
    std::string mixed = b64; // both alphabets in one payload
    // Changes only even positions, so a "+" or "/" at an odd position keeps its standard form.
    for (std::size_t i = 0; i < mixed.size(); i += 2)
      mixed[i] = url_safe(mixed.substr(i, 1))[0];
    for (const std::string& form : {b64, url_safe(b64), unpadded, mixed, wrapped(b64)})
      ASSERT_EQ(hook::decode_base64_lenient(form), bytes) << form;
  }
}

struct Base64Case {
  const char* name;
  std::string payload;
  // nullopt means the payload is refused; an empty string is a successful decoding that yields no
  // bytes.
  std::optional<std::string> bytes;
};

TEST(DecodeBase64Lenient, SkipsLineBreaksBlanksAndPaddingAndRefusesAnythingElse) {
  // "Q" holds 6 bits, too few for a byte, so it decodes to nothing without being refused. "QR"
  // holds 12 bits, 01000001 0001: the first eight are "A" and the last four are dropped although
  // they are not zero. A tab is refused even though blanks and line breaks are skipped.
  const Base64Case cases[] = {
      {"empty", "", ""},
      {"single_character_gives_nothing", "Q", ""},
      {"two_characters_give_one_byte", "QQ", "A"},
      {"padding_in_the_middle_is_skipped", "Q=Q", "A"},
      {"only_skipped_bytes", " \r\n==", ""},
      {"leftover_bits_dropped", "QR", "A"},
      {"tab_refused", "aGk\t", std::nullopt},
      {"other_punctuation_refused", "aGk*", std::nullopt},
      {"dot_refused", "aG.k", std::nullopt},
      {"non_ascii_refused", "aGk\xC3\xA9", std::nullopt},
      {"nul_refused", std::string("aG\0k", 4), std::nullopt},
      {"ideographic_space_refused", "aGk\xE3\x80\x80", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hook::decode_base64_lenient(c.payload), c.bytes) << c.name;
}

struct EscapeCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(JsonEscape, EscapesQuotesBackslashesAndEveryControlCharacter) {
  const EscapeCase cases[] = {
      {"empty", "", ""},
      {"plain", "dir /w", "dir /w"},
      {"tab_lf_cr", "a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"quote_and_backslash", "C:\\x \"y\"", "C:\\\\x \\\"y\\\""},
      {"u0001_and_u001f",
       "a\x01"
       "b\x1f"
       "c",
       "a\\u0001b\\u001fc"},
      {"nul", std::string("a\0b", 3), "a\\u0000b"},
      {"backspace_and_form_feed", "\b\f", "\\u0008\\u000c"},
      {"escape_character", "\x1b[0m", "\\u001b[0m"},
      {"delete_unchanged", "\x7f", "\x7f"},
      {"non_ascii_unchanged", "\xED\x8F\xB4\xEB\x8D\x94 \xE2\x80\xA8",
       "\xED\x8F\xB4\xEB\x8D\x94 \xE2\x80\xA8"},
      {"slash_unchanged", "a/b", "a/b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hook::json_escape(c.in), c.out) << c.name;
}

TEST(JsonEscape, NoControlCharacterIsDropped) {
  for (int c = 0; c < 0x20; ++c) {
    char want[8];
    std::snprintf(want, sizeof want, "\\u%04x", c);
    const std::string expected = c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : want;
    // The brackets show that the neighbours survive, and the counted constructor keeps the
    // character even when it is NUL.
    EXPECT_EQ(hook::json_escape("<" + std::string(1, static_cast<char>(c)) + ">"),
              "<" + expected + ">")
        << c;
  }
}

} // namespace
