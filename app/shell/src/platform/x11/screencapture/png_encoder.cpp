#include "platform/x11/screencapture/png_encoder.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace tovalin::platform::x11 {
namespace {

// Below this much filtered image data a band is not worth a thread of its own.
constexpr std::size_t kMinBandBytes = std::size_t{256} * 1024;
// The compressor counts in 32 bits: no band may come near 4 GiB, whatever the threads.
constexpr std::size_t kMaxBandBytes = std::size_t{1} << 30;
// The Sub filter: each byte less the same colour's byte of the pixel to its left. It packs a
// screen's flat areas and text well for one subtraction a byte.
constexpr std::uint8_t kSubFilter = 1;
// How many filtered bytes are handed to the compressor at a time.
constexpr std::size_t kStepBytes = std::size_t{64} * 1024;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

// Begins a chunk of `type` whose data will follow; `finish_chunk` closes it.
std::size_t begin_chunk(std::vector<std::uint8_t>& out, const char (&type)[5]) {
  std::size_t start = out.size();
  put_u32(out, 0);
  out.insert(out.end(), type, type + 4);
  return start;
}

void finish_chunk(std::vector<std::uint8_t>& out, std::size_t start) {
  auto length = static_cast<std::uint32_t>(out.size() - start - 8);
  for (int i = 0; i < 4; ++i) out[start + i] = std::uint8_t(length >> (24 - 8 * i));
  put_u32(out, libdeflate_crc32(0, out.data() + start + 4, length + 4));
}

std::vector<std::uint8_t> header(unsigned width, unsigned height) {
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto start = begin_chunk(out, "IHDR");
  put_u32(out, width);
  put_u32(out, height);
  // 8 bits a sample, RGB, deflate, the basic filters, not interlaced.
  out.insert(out.end(), {8, 2, 0, 0, 0});
  finish_chunk(out, start);
  return out;
}

// Rows [first, end) as the image data of one band.
struct Band {
  unsigned first = 0, end = 0;
  bool last = false;
  std::vector<std::uint8_t> chunk;  // one IDAT chunk
  std::uint32_t adler = 1;          // of the band's filtered bytes
  std::size_t filtered_size = 0;
  std::optional<std::string> error;
};

// Filters rows [first, end) into `out`, one filter-type byte and the RGB bytes a row.
void filter_rows(const std::uint8_t* pixels, std::size_t stride, unsigned width, unsigned first,
                 unsigned end, std::uint8_t* out) {
  for (unsigned row = first; row < end; ++row) {
    const std::uint8_t* in = pixels + row * stride;
    *out++ = kSubFilter;
    std::uint8_t red = 0, green = 0, blue = 0;
    for (unsigned x = 0; x < width; ++x, in += 4, out += 3) {
      out[0] = std::uint8_t(in[2] - red);
      out[1] = std::uint8_t(in[1] - green);
      out[2] = std::uint8_t(in[0] - blue);
      red = in[2], green = in[1], blue = in[0];
    }
  }
}

// Rows are filtered a few at a time into a buffer that stays in the processor's cache while the
// compressor reads it.
void encode_band(const std::uint8_t* pixels, std::size_t stride, unsigned width, Band& band) {
  std::size_t row_size = 1 + std::size_t(width) * 3;
  band.filtered_size = std::size_t(band.end - band.first) * row_size;
  auto rows_at_once = static_cast<unsigned>(std::max<std::size_t>(1, kStepBytes / row_size));
  auto filtered = std::make_unique_for_overwrite<std::uint8_t[]>(rows_at_once * row_size);

  // Data that does not pack is stored: a few bytes more than the data, and the block headers.
  // Only the pages written are ever made.
  std::size_t bound = band.filtered_size + band.filtered_size / 64 + 4096;
  auto compressed = std::make_unique_for_overwrite<std::uint8_t[]>(bound);

  auto level_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(ISAL_DEF_LVL1_DEFAULT);
  isal_zstream stream;
  isal_deflate_init(&stream);
  stream.level = 1;
  stream.level_buf = level_buffer.get();
  stream.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
  stream.gzip_flag = IGZIP_DEFLATE;
  stream.next_out = compressed.get();
  stream.avail_out = static_cast<std::uint32_t>(bound);
  std::uint32_t adler = 1;
  for (unsigned row = band.first; row < band.end; row += rows_at_once) {
    unsigned rows_end = std::min(band.end, row + rows_at_once);
    filter_rows(pixels, stride, width, row, rows_end, filtered.get());
    std::size_t size = std::size_t(rows_end - row) * row_size;
    adler = libdeflate_adler32(adler, filtered.get(), size);
    stream.next_in = filtered.get();
    stream.avail_in = static_cast<std::uint32_t>(size);
    // A band that another follows ends on a byte boundary, in a block that is not the last.
    bool band_done = rows_end == band.end;
    stream.end_of_stream = band_done && band.last;
    stream.flush = band_done && !band.last ? SYNC_FLUSH : NO_FLUSH;
    int status = isal_deflate(&stream);
    if (status != COMP_OK || stream.avail_in != 0 || stream.avail_out == 0) {
      band.error = "cannot compress the image (" + std::to_string(status) + ")";
      return;
    }
  }
  if (band.last && stream.internal_state.state != ZSTATE_END) {
    band.error = "cannot finish the compressed image";
    return;
  }
  band.adler = adler;
  auto& out = band.chunk;
  out.reserve(stream.total_out + 16);
  auto start = begin_chunk(out, "IDAT");
  // The zlib stream's header, before the first band: a 32 KiB window, the fastest level.
  if (band.first == 0) out.insert(out.end(), {0x78, 0x01});
  out.insert(out.end(), compressed.get(), compressed.get() + stream.total_out);
  finish_chunk(out, start);
}

}  // namespace

Result<PngPieces> encode_png(std::span<const std::uint8_t> pixels, std::size_t stride,
                             unsigned width, unsigned height, unsigned threads) {
  std::size_t filtered_size = std::size_t(height) * (1 + std::size_t(width) * 3);
  auto count = static_cast<unsigned>(std::max<std::size_t>(
      std::clamp<std::size_t>(filtered_size / kMinBandBytes, 1, std::clamp(threads, 1u, height)),
      filtered_size / kMaxBandBytes + 1));
  std::vector<Band> bands;
  for (unsigned i = 0; i < count; ++i) {
    auto& band = bands.emplace_back();
    band.first = unsigned(std::uint64_t(height) * i / count);
    band.end = unsigned(std::uint64_t(height) * (i + 1) / count);
    band.last = i + 1 == count;
  }
  {
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < bands.size(); ++i) {
      auto work = [&, i] { encode_band(pixels.data(), stride, width, bands[i]); };
      // Without another thread the band is encoded on this one, only later.
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        work();
      }
    }
    encode_band(pixels.data(), stride, width, bands[0]);
  }

  PngPieces pieces{header(width, height)};
  uLong adler = 1;
  for (auto& band : bands) {
    if (band.error) return fail(*band.error);
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filtered_size));
    pieces.push_back(std::move(band.chunk));
  }
  // The zlib stream's check value closes it, in an image-data chunk of its own.
  std::vector<std::uint8_t> tail;
  auto start = begin_chunk(tail, "IDAT");
  put_u32(tail, static_cast<std::uint32_t>(adler));
  finish_chunk(tail, start);
  start = begin_chunk(tail, "IEND");
  finish_chunk(tail, start);
  pieces.push_back(std::move(tail));
  return pieces;
}

}  // namespace tovalin::platform::x11
