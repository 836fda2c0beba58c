// AssetTable: the page files compressed at build time, and the script hashes of the policy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace context {

struct AssetEntry {
  std::string_view key;                 // "/index.html"
  std::span<const std::uint8_t> brotli; // the file as a Brotli stream
  std::size_t decoded_size = 0;
  std::string_view mime; // "text/html", "text/javascript", "text/css"
};

struct DocumentHashes {
  std::string_view key;
  std::span<const std::string_view> hashes;
};

// A read-only view of static tables; copying it copies three spans.
class AssetTable {
public:
  AssetTable() = default;
  AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> global_hashes,
             std::span<const DocumentHashes> document_hashes)
      : entries_(entries), global_hashes_(global_hashes), document_hashes_(document_hashes) {}

  // Exact key match; no allocation. Null when the origin has no such file.
  const AssetEntry* find(std::string_view path) const noexcept;
  std::span<const AssetEntry> entries() const noexcept { return entries_; }
  // Hash sources ('sha256-…') added to "script-src" of every document.
  std::span<const std::string_view> global_script_hashes() const noexcept { return global_hashes_; }
  // The document's own hash sources; empty for a key without a list.
  std::span<const std::string_view> document_script_hashes(std::string_view path) const noexcept;

private:
  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> global_hashes_;
  std::span<const DocumentHashes> document_hashes_;
};

// The entry's file bytes; none when the stream is corrupt or not of the recorded size.
std::optional<std::vector<std::uint8_t>> decode_asset(const AssetEntry& entry);

// The table compiled into this program from src/tray.
AssetTable builtin_asset_table();

// The exact bridge script text the shell injects, and its hash source.
std::string_view builtin_bridge_script();
std::string_view builtin_bridge_script_hash();

} // namespace context
