/*
 * Serves pages from a table of Brotli streams, decompressing the whole stream on every fetch
 * through a 4096-byte staging buffer.
 */
#include "shell/embedded_assets.h"

#include <brotli/decode.h>

#include <memory>

namespace tovalin::shell {

std::optional<Bytes> brotli_decompress(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  Bytes out;
  // The compressed size is only a first guess at the output size.
  out.reserve(stream.size());
  std::uint8_t staging[4096];
  const std::uint8_t* next_in = stream.data();
  size_t available_in = stream.size();
  for (;;) {
    std::uint8_t* next_out = staging;
    size_t available_out = sizeof staging;
    auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                &available_out, &next_out, nullptr);
    // The output of this round is kept before the result is examined, including on the final
    // successful round.
    out.insert(out.end(), staging, next_out);
    // Bytes left over after the end of the stream make the whole result absent.
    if (result == BROTLI_DECODER_RESULT_SUCCESS)
      return available_in == 0 ? std::optional(out) : std::nullopt;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or a stream that ends too early
  }
}

std::optional<Bytes> EmbeddedAssets::fetch(std::string_view path) const {
  const EmbeddedFile* file = find_embedded(table_, path);
  if (!file) return std::nullopt;
  return brotli_decompress(file->bytes);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> EmbeddedAssets::list()
    const {
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> all;
  // Lists the stored bytes still compressed, not their decompressed contents.
  for (const auto& file : table_) all.emplace_back(file.path, file.bytes);
  return all;
}

}  // namespace tovalin::shell
