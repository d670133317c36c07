/*
 * Builds a PNG from raw RGB without a compression library: the signature, an IHDR chunk, one IDAT
 * chunk holding a zlib stream of stored deflate blocks over the filtered rows, and an empty IEND.
 * Every chunk goes through PutChunk, which writes the length, then type and data, then a CRC-32
 * over type and data. The zlib stream ends with an Adler-32 of the uncompressed row bytes.
 */
#include "tools/screenshot/png_writer.h"

#include <algorithm>

namespace zavtor {

namespace {

// Largest length a stored block's 16-bit LEN field holds: a 200000-byte stream becomes three full
// blocks and one of 3395 bytes.
constexpr size_t kStoredBlockMax = 65535;

void PutBig32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBig32(out, uint32_t(data.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutBig32(out, Crc32(typed.data(), typed.size()));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t offset = 0;
  // do/while still writes one final empty block when `raw` is empty.
  do {
    const size_t length = std::min(kStoredBlockMax, raw.size() - offset);
    const bool last = offset + length == raw.size();
    // Block header: BFINAL in bit 0 with block type 00 (stored), then LEN and its complement NLEN,
    // both little-endian.
    out.push_back(last ? 1 : 0);
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(~length));
    out.push_back(uint8_t(~length >> 8));
    out.insert(out.end(), raw.begin() + std::ptrdiff_t(offset),
               raw.begin() + std::ptrdiff_t(offset + length));
    offset += length;
  } while (offset < raw.size());
  PutBig32(out, Adler32(raw.data(), raw.size()));
  return out;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is XORed
    // in without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t Adler32(const uint8_t* data, size_t size) {
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < size; ++i) {
    a = (a + data[i]) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
  if (width == 0 || height == 0 || rgb.size() != size_t(width) * height * 3) return {};
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBig32(header, width);
  PutBig32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  PutChunk(out, "IHDR", header);
  // Each row starts with filter type 0 (none).
  std::vector<uint8_t> raw;
  raw.reserve(rgb.size() + height);
  const size_t stride = size_t(width) * 3;
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgb.begin() + std::ptrdiff_t(y * stride),
               rgb.begin() + std::ptrdiff_t((y + 1) * stride));
  }
  PutChunk(out, "IDAT", StoredZlib(raw));
  PutChunk(out, "IEND", {});
  return out;
}

}  // namespace zavtor
