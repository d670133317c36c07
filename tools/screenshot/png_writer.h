// A PNG file of 8-bit RGB pixels, stored without compression: enough for a
// screenshot of the demonstration, with no library behind it. No windows.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zavtor {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* data, size_t size);

// The PNG image of `rgb` (width * height * 3 bytes, rows top to bottom);
// empty when the sizes do not match or are zero.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

}  // namespace zavtor
