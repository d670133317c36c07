// The screenshot's PNG writer: its checksums against known values, and its
// files read back chunk by chunk, block by block, to the pixels written.
#include "tools/screenshot/png_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zavtor {
namespace {

// Reads four bytes as a big-endian unsigned value; PNG chunk lengths, chunk CRCs, the IHDR sizes
// and the zlib Adler-32 trailer are all stored this way.
uint32_t Big32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Reads `png` back: checks signature, chunk order and CRCs, undoes the
// stored deflate blocks and the row filters, and returns the pixels.
bool Decode(const std::vector<uint8_t>& png, uint32_t& width, uint32_t& height,
            std::vector<uint8_t>& rgb) {
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return false;
  std::vector<std::string> order;
  std::vector<uint8_t> zlib;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so each takes 12 bytes
  // more than its length; the loop must land exactly on the end of the file or fail.
  for (size_t at = 8; at < png.size();) {
    if (at + 12 > png.size()) return false;
    const uint32_t length = Big32(&png[at]);
    if (at + 12 + length > png.size()) return false;
    const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    // The CRC covers the type and the data but not the length field; for IHDR (length 13) it runs
    // over 17 bytes from at + 4, and the stored value sits at at + 21.
    if (Crc32(&png[at + 4], 4 + length) != Big32(&png[at + 8 + length])) return false;
    const uint8_t* data = &png[at + 8];
    if (type == "IHDR") {
      width = Big32(data);
      height = Big32(data + 4);
      // Only 8-bit samples (byte 8) with colour type 2, RGB without alpha (byte 9), are accepted,
      // since the writer produces nothing else.
      if (length != 13 || data[8] != 8 || data[9] != 2) return false;
    }
    // One zlib stream may be split across several IDAT chunks, so their data is joined before
    // decoding.
    if (type == "IDAT") zlib.insert(zlib.end(), data, data + length);
    order.push_back(type);
    at += 12 + length;
  }
  // Exactly IHDR, IDAT and IEND, in that order: a second IDAT or any other chunk fails the decode.
  if (order != std::vector<std::string>{"IHDR", "IDAT", "IEND"}) return false;
  // Six bytes is the least a stream can hold: two header bytes and the four-byte Adler-32 trailer.
  // The header read as a big-endian 16-bit value must be a multiple of 31.
  if (zlib.size() < 6 || ((zlib[0] << 8) | zlib[1]) % 31 != 0) return false;
  std::vector<uint8_t> raw;
  size_t at = 2;
  // Each block is read as a stored block: a header byte whose low bit marks the last block, then
  // LEN and NLEN.
  for (bool last = false; !last;) {
    if (at + 5 > zlib.size()) return false;
    last = zlib[at] & 1;
    // LEN and NLEN are little-endian, unlike the big-endian PNG fields around them.
    const uint16_t length = uint16_t(zlib[at + 1] | zlib[at + 2] << 8);
    const uint16_t check = uint16_t(zlib[at + 3] | zlib[at + 4] << 8);
    // NLEN must be the ones' complement of LEN; for example, LEN 0x0005 needs NLEN 0xFFFA.
    if (uint16_t(~length) != check || at + 5 + length > zlib.size()) return false;
    raw.insert(raw.end(), zlib.begin() + std::ptrdiff_t(at + 5),
               zlib.begin() + std::ptrdiff_t(at + 5 + length));
    at += 5 + length;
  }
  // After the last block exactly four bytes must remain: the big-endian Adler-32 of all the
  // decoded bytes.
  if (at + 4 != zlib.size() || Big32(&zlib[at]) != Adler32(raw.data(), raw.size())) return false;
  // Each row is one filter byte followed by width * 3 bytes; for 3x2 the stride is 9, so the raw
  // data must be 2 * 10 = 20 bytes.
  const size_t stride = size_t(width) * 3;
  if (raw.size() != (stride + 1) * height) return false;
  rgb.clear();
  for (uint32_t y = 0; y < height; ++y) {
    // Only filter type 0 is accepted, so each row's bytes are copied out unchanged after its
    // filter byte.
    if (raw[y * (stride + 1)] != 0) return false;
    rgb.insert(rgb.end(), raw.begin() + std::ptrdiff_t(y * (stride + 1) + 1),
               raw.begin() + std::ptrdiff_t((y + 1) * (stride + 1)));
  }
  return true;
}

TEST(PngWriter, ChecksumsMatchTheirKnownValues) {
  const std::string digits = "123456789";
  // The CRC-32 check value for the nine ASCII digits.
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xCBF43926u);
  const std::string word = "Wikipedia";
  EXPECT_EQ(Adler32(reinterpret_cast<const uint8_t*>(word.data()), word.size()), 0x11E60398u);
  // Adler-32 starts its low sum at 1, so no input at all gives 1.
  EXPECT_EQ(Adler32(nullptr, 0), 1u);
}

TEST(PngWriter, FilesReadBackToTheirPixels) {
  // One pixel; a small image; and one whose data needs several stored blocks.
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 2}, {200, 150}};
  // For 200x150 the raw data is (600 + 1) * 150 = 90150 bytes. That is more than the 65535 a
  // stored block's LEN can hold, so at least two blocks are needed.
  for (const auto& size : sizes) {
    std::vector<uint8_t> rgb(size_t(size.first) * size.second * 3);
    // Gives every byte a different running value that wraps at 256, so a swapped channel or a
    // shifted row would show up.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + i / 3);
    const std::vector<uint8_t> png = EncodePng(size.first, size.second, rgb);
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(Decode(png, width, height, back)) << size.first << "x" << size.second;
    EXPECT_EQ(width, size.first);
    EXPECT_EQ(height, size.second);
    EXPECT_EQ(back, rgb);
  }
}

TEST(PngWriter, MismatchedSizesGiveNoFile) {
  // Zero width is refused, even with matching empty data.
  EXPECT_TRUE(EncodePng(0, 1, {}).empty());
  // A 2x2 image needs exactly 12 bytes, so both one too few (11) and one too many (13) give an
  // empty result.
  EXPECT_TRUE(EncodePng(2, 2, std::vector<uint8_t>(11)).empty());
  EXPECT_TRUE(EncodePng(2, 2, std::vector<uint8_t>(13)).empty());
}

}  // namespace
}  // namespace zavtor
