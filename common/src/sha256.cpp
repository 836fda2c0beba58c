// Our own SHA-256 and HMAC, so zok-hook links nothing but the C++ library and our os layer.
#include "common/sha256.h"

#include <cstring>

namespace common {
namespace {

// Computes SHA-256 digests, HMAC-SHA256 tags and their hex text. Both public hash functions go
// through sha256_two, which cuts its two inputs into 64-byte blocks, feeds them in order to
// compress and then appends the padding and length. The running hash is a local array of eight
// words that compress updates in place, so nothing is kept between calls.
constexpr std::uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1..31, since a shift by 32 is undefined for a 32-bit value.
constexpr std::uint32_t rotr(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

void compress(std::uint32_t state[8], const std::uint8_t block[64]) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    // Words are read big-endian whatever the host's byte order. Widening each byte first keeps the
    // shift by 24 out of signed int.
    w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
           (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t t1 =
        h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
    const std::uint32_t t2 =
        (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: each variable is copied onward before it is overwritten, and e takes the
    // old d.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // Adding to the previous state, rather than replacing it, chains each block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// Hashes the concatenation of two parts, so HMAC needs no copy of its message.
Digest sha256_two(std::string_view first, std::string_view second) {
  std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const std::uint64_t total = static_cast<std::uint64_t>(first.size()) + second.size();
  std::uint8_t block[64];
  std::size_t filled = 0;
  for (std::string_view part : {first, second}) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(part.data());
    std::size_t n = part.size();
    // Bytes left over from the first part are topped up from the second, so block boundaries
    // ignore where the parts meet.
    if (filled > 0) {
      const std::size_t take = n < 64 - filled ? n : 64 - filled;
      std::memcpy(block + filled, p, take);
      filled += take;
      p += take;
      n -= take;
      // The part ended before the block was full. Going on would reset filled and lose the
      // buffered bytes.
      if (filled < 64) continue;
      compress(state, block);
      filled = 0;
    }
    for (; n >= 64; p += 64, n -= 64)
      compress(state, p);
    if (n > 0) std::memcpy(block, p, n);
    filled = n;
  }
  block[filled++] = 0x80;
  // The length needs the last 8 bytes. A 55-byte message gives filled = 56 and fits in one block;
  // 56 bytes give 57, so a second block is needed.
  if (filled > 56) {
    std::memset(block + filled, 0, 64 - filled);
    compress(state, block);
    filled = 0;
  }
  std::memset(block + filled, 0, 56 - filled);
  const std::uint64_t bits = total * 8;
  // The bit length is stored big-endian: 3 bytes are 24 bits, so block[63] is 0x18 and the seven
  // bytes before it are 0.
  for (int i = 0; i < 8; ++i)
    block[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  compress(state, block);

  Digest out;
  for (int i = 0; i < 8; ++i) {
    out[4 * i] = static_cast<std::uint8_t>(state[i] >> 24);
    out[4 * i + 1] = static_cast<std::uint8_t>(state[i] >> 16);
    out[4 * i + 2] = static_cast<std::uint8_t>(state[i] >> 8);
    out[4 * i + 3] = static_cast<std::uint8_t>(state[i]);
  }
  return out;
}

// The view borrows the bytes, so the array must outlive it.
std::string_view as_view(const std::uint8_t* p, std::size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}

} // namespace

Digest sha256(std::string_view message) {
  return sha256_two(message, {});
}

Digest hmac_sha256(std::string_view key, std::string_view message) {
  std::uint8_t block[64] = {};
  // A longer key is replaced by its 32-byte digest; a key of exactly 64 bytes is used as it is.
  // The zeroed block pads the rest.
  if (key.size() > 64) {
    const Digest k = sha256(key);
    std::memcpy(block, k.data(), k.size());
  } else {
    std::memcpy(block, key.data(), key.size());
  }
  std::uint8_t inner_pad[64], outer_pad[64];
  for (int i = 0; i < 64; ++i) {
    inner_pad[i] = block[i] ^ 0x36;
    outer_pad[i] = block[i] ^ 0x5c;
  }
  const Digest inner = sha256_two(as_view(inner_pad, 64), message);
  return sha256_two(as_view(outer_pad, 64), as_view(inner.data(), inner.size()));
}

std::string hex_lower(const Digest& digest, std::size_t n) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out(2 * n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    // The high nibble comes first: 0x2d becomes "2d".
    out[2 * i] = HEX[digest[i] >> 4];
    out[2 * i + 1] = HEX[digest[i] & 0x0F];
  }
  return out;
}

} // namespace common
