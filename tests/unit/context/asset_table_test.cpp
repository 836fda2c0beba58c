// The built-in asset table: exact-key lookup, Brotli decode, and the script-hash lists.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "context/asset_table.h"

namespace {

// Reads raw bytes below ZOK_SOURCE_DIR, with no newline translation or white-space skipping. A
// file that can't be opened records a failure and yields an empty vector. ASSERT_TRUE can't be
// used here because it returns without a value.
std::vector<std::uint8_t> read_source(const std::string& relative) {
  std::ifstream in(std::string(ZOK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssetTable, ServedKeysDecodeToTheSourceFiles) {
  struct Case {
    const char* key;
    const char* file;
    const char* mime;
  };
  const Case cases[] = {
      {"/index.html", "src/tray/index.html", "text/html"},
      {"/app.js", "src/tray/app.js", "text/javascript"},
      {"/style.css", "src/tray/style.css", "text/css"},
  };
  auto table = context::builtin_asset_table();
  // Together with the lookups below, the equal count shows that the table holds these three keys
  // and nothing else.
  EXPECT_EQ(table.entries().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const context::AssetEntry* entry = table.find(c.key);
    // The entry is dereferenced next, so a missing key must end the test.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mime, c.mime);
    auto decoded = context::decode_asset(*entry);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, read_source(c.file));
  }
}

TEST(AssetTable, OtherPathsAreNotFound) {
  auto table = context::builtin_asset_table();
  // Keys match byte for byte: a missing slash, a "./" prefix, other case, a trailing slash or a
  // query string all miss, and "/" does not stand for "/index.html".
  for (const char* path : {"/favicon.ico", "index.html", "./app.js", "/INDEX.HTML", "/index.html/",
                           "/style.css?v=1", "", "/", "/src/tray/app.js", "/index.htm"}) {
    EXPECT_EQ(table.find(path), nullptr) << path;
  }
}

TEST(AssetTable, CorruptStreamsDecodeToNothing) {
  auto table = context::builtin_asset_table();
  const context::AssetEntry& entry = *table.find("/index.html");
  std::vector<std::uint8_t> truncated(entry.brotli.begin(), entry.brotli.end() - 1);
  std::vector<std::uint8_t> garbage(entry.brotli.size(), 0xFF);
  // The first two entries have a damaged stream with the right size. The last two have an intact
  // stream with a size off by one either way, so decoding must compare the length exactly rather
  // than treat it as an upper limit.
  const context::AssetEntry broken[] = {
      {entry.key, truncated, entry.decoded_size, entry.mime},
      {entry.key, garbage, entry.decoded_size, entry.mime},
      {entry.key, entry.brotli, entry.decoded_size - 1, entry.mime},
      {entry.key, entry.brotli, entry.decoded_size + 1, entry.mime},
  };
  for (const auto& b : broken)
    EXPECT_FALSE(context::decode_asset(b).has_value());
}

TEST(AssetTable, GlobalHashIsTheBridgeScriptsSha256) {
  // The expected hash comes from the script file on disk, so an embedded script or hash that falls
  // behind the file fails here.
  auto bridge = read_source("platform/shell/bridge.js");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bridge.data(), bridge.size(), digest);
  // Base64 of 32 bytes takes 44 characters, and EVP_EncodeBlock adds a NUL that its return value
  // leaves out.
  unsigned char encoded[64] = {};
  int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  std::string expected =
      "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length)) +
      "'";

  auto table = context::builtin_asset_table();
  ASSERT_EQ(table.global_script_hashes().size(), 1u);
  // The table's list and the standalone function must give the same source expression. A browser
  // runs a hash-listed script only if the hash matches its exact text.
  EXPECT_EQ(table.global_script_hashes()[0], expected);
  EXPECT_EQ(context::builtin_bridge_script_hash(), expected);
  EXPECT_EQ(context::builtin_bridge_script(), std::string(bridge.begin(), bridge.end()));
}

TEST(AssetTable, DocumentHasNoHashesOfItsOwn) {
  auto table = context::builtin_asset_table();
  EXPECT_TRUE(table.document_script_hashes("/index.html").empty());
}

} // namespace
