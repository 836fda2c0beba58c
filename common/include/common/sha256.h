// SHA-256 (FIPS 180-4), HMAC-SHA256 (RFC 2104) and lowercase hex, one-shot over whole inputs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

using Digest = std::array<std::uint8_t, 32>;

Digest sha256(std::string_view message);

Digest hmac_sha256(std::string_view key, std::string_view message);

// The first n bytes (1..32) of the digest as 2n lowercase hex characters.
std::string hex_lower(const Digest& digest, std::size_t n);

} // namespace common
