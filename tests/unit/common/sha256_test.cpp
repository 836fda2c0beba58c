// SHA-256 and HMAC-SHA256 against the FIPS 180 and RFC 4231 vectors and against libcrypto.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstdio>
#include <random>
#include <string>

#include "common/sha256.h"

namespace {

// Renders each byte as two lower-case digits, high nibble first, so 0x0f gives "0f" and n == 0
// gives an empty string. It does not use common::hex_lower, which lets the HexLower test take it
// as the expected side.
std::string hex(const unsigned char* bytes, std::size_t n) {
  std::string out;
  // Room for two digits and the terminating NUL that snprintf writes.
  char two[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

std::string hex(const common::Digest& d) {
  return hex(d.data(), d.size());
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string openssl_sha256(const std::string& m) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(bytes(m), m.size(), out);
  return hex(out, sizeof out);
}

std::string openssl_hmac(const std::string& key, const std::string& m) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // HMAC stores the tag length in len, 32 for SHA-256, so only that part of the larger
  // EVP_MAX_MD_SIZE buffer is rendered.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(m), m.size(), out, &len);
  return hex(out, len);
}

struct ShaVector {
  std::string message;
  const char* digest;
};

TEST(Sha256, MatchesTheFipsVectors) {
  // The lengths are 0, 3, 56, 112 and 1,000,000 bytes. At 56 the 0x80 byte and the 8 length bytes
  // no longer fit the 64-byte block, so padding spills into a second one. One million is exactly
  // 15625 blocks, so there the padding fills a block of its own.
  const ShaVector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opq"
       "rsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A failure prints the message length, since the last message is a million characters long.
  for (const auto& v : vectors)
    EXPECT_EQ(hex(common::sha256(v.message)), v.digest) << v.message.size();
}

struct HmacVector {
  std::string key;
  std::string data;
  const char* mac; // RFC 4231 case 5 gives only the first 128 bits
};

TEST(HmacSha256, MatchesTheRfc4231Vectors) {
  std::string key4;
  // Gives the 25 key bytes 0x01 to 0x19.
  for (char c = 1; c <= 25; ++c)
    key4.push_back(c);
  // The two 131-byte keys exceed SHA-256's 64-byte block, so HMAC must first replace them with
  // their digest. The other keys are zero-padded to the block.
  const HmacVector vectors[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {key4, std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The "
       "key "
       "needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& v : vectors) {
    const std::string mac = hex(common::hmac_sha256(v.key, v.data));
    // Compares as many digits as the vector holds: 32 for the truncated case, all 64 for the rest.
    EXPECT_EQ(mac.substr(0, std::char_traits<char>::length(v.mac)), v.mac) << v.data;
  }
}

std::string random_bytes(std::mt19937& rng, std::size_t n) {
  // Draws int values because the standard does not define uniform_int_distribution for character
  // types.
  std::uniform_int_distribution<int> byte(0, 255);
  std::string s(n, '\0');
  for (auto& c : s)
    c = static_cast<char>(byte(rng));
  return s;
}

TEST(Sha256, AgreesWithLibcryptoAcrossEveryPaddingBoundary) {
  // The fixed seed repeats the same messages on each run, so a failing length can be reproduced.
  std::mt19937 rng(20261219);
  // Padding needs 9 bytes, so 55 bytes still fit one block and 56 take two. The same step recurs
  // at 119/120, 183/184 and 247/248, all inside this range.
  for (std::size_t n = 0; n <= 300; ++n) {
    const std::string m = random_bytes(rng, n);
    ASSERT_EQ(hex(common::sha256(m)), openssl_sha256(m)) << "length " << n;
  }
}

TEST(HmacSha256, AgreesWithLibcryptoForKeysAroundTheBlockSize) {
  std::mt19937 rng(4231);
  std::uniform_int_distribution<std::size_t> length(0, 200);
  // Crosses the 64/65 step, where a key changes from being padded to being hashed, and also covers
  // the empty key.
  for (std::size_t k = 0; k <= 140; ++k) {
    const std::string key = random_bytes(rng, k);
    const std::string m = random_bytes(rng, length(rng));
    ASSERT_EQ(hex(common::hmac_sha256(key, m)), openssl_hmac(key, m)) << "key length " << k;
  }
}

TEST(HexLower, WritesTheFirstNBytesHighNibbleFirst) {
  common::Digest d{};
  // Starts at 0x0f, which needs its leading zero, and wraps past 255 from i = 7, where 274 is
  // stored as 0x12.
  for (std::size_t i = 0; i < d.size(); ++i)
    d[i] = static_cast<std::uint8_t>(i * 37 + 0x0f);
  for (std::size_t n = 1; n <= 32; ++n)
    EXPECT_EQ(common::hex_lower(d, n), hex(d.data(), n)) << n;
}

} // namespace
