// Lookup in the static asset table and the Brotli decode of an entry when it is served.
#include "context/asset_table.h"

#include <brotli/decode.h>

namespace context {

const AssetEntry* AssetTable::find(std::string_view path) const noexcept {
  for (const AssetEntry& entry : entries_)
    if (entry.key == path) return &entry;
  return nullptr;
}

std::span<const std::string_view>
AssetTable::document_script_hashes(std::string_view path) const noexcept {
  for (const DocumentHashes& document : document_hashes_)
    if (document.key == path) return document.hashes;
  return {};
}

std::optional<std::vector<std::uint8_t>> decode_asset(const AssetEntry& entry) {
  std::vector<std::uint8_t> bytes(entry.decoded_size);
  std::size_t size = bytes.size();
  // The one-shot decoder fails when the stream would exceed the recorded size.
  if (BrotliDecoderDecompress(entry.brotli.size(), entry.brotli.data(), &size, bytes.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != entry.decoded_size)
    return std::nullopt;
  return bytes;
}

} // namespace context
