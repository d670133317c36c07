/*
 * Tests SplitSignedUpdate, which takes a downloaded file apart into the program and the signature
 * that follows it. The file ends in a trailer: a 4-byte declared signature length, then
 * kSignatureMark. Signed builds that layout from counts so each case varies one thing. The split
 * succeeds only when the mark is intact, at least one program byte remains, and the declared
 * length is an accepted signature size that fits in the data.
 */
#include "server/update/signed_update.h"

#include <gtest/gtest.h>

#include <vector>

namespace zavtor {
namespace {

// program bytes, a signature of `signatureLength` bytes, then the trailer
// with `declared` as the length.
std::vector<uint8_t> Signed(size_t programLength, size_t signatureLength, uint32_t declared) {
  // Program bytes are 'P' and signature bytes 'S', so the expected offsets can be read straight
  // from the counts.
  std::vector<uint8_t> data(programLength, 'P');
  data.insert(data.end(), signatureLength, 'S');
  // Writes the declared length low byte first: 256 becomes 00 01 00 00.
  for (int i = 0; i < 4; ++i) data.push_back(uint8_t(declared >> (8 * i)));
  data.insert(data.end(), kSignatureMark, kSignatureMark + sizeof(kSignatureMark));
  return data;
}

TEST(SignedUpdate, FindsProgramAndSignature) {
  struct Case {
    const char* name;
    size_t program, signature;
    uint32_t declared;
    bool ok;
  } cases[] = {
      {"2048-bit", 1000, 256, 256, true},
      {"4096-bit", 10, 512, 512, true},
      {"one program byte", 1, 256, 256, true},
      {"no program byte", 0, 256, 256, false},
      {"signature too short", 1000, 128, 128, false},
      {"signature too long", 2000, 1024, 1024, false},
      {"declared more than there is", 10, 256, 300, false},
      {"huge declared length", 10, 256, 0xFFFFFFFFu, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = Signed(c.program, c.signature, c.declared);
    SignedParts parts;
    ASSERT_EQ(SplitSignedUpdate(data.data(), data.size(), parts), c.ok) << c.name;
    // Parts are compared only on success.
    if (!c.ok) continue;
    EXPECT_EQ(parts.programLength, c.program) << c.name;
    // The signature starts right after the last program byte.
    EXPECT_EQ(parts.signatureOffset, c.program) << c.name;
    EXPECT_EQ(parts.signatureLength, c.signature) << c.name;
  }
}

TEST(SignedUpdate, RefusesUnsignedOrDamagedTrailers) {
  SignedParts parts;
  // 5000 bytes with no mark at all.
  std::vector<uint8_t> unsigned_(5000, 'M');
  EXPECT_FALSE(SplitSignedUpdate(unsigned_.data(), unsigned_.size(), parts));
  std::vector<uint8_t> data = Signed(100, 256, 256);
  data.back() ^= 1;  // the mark's last byte
  EXPECT_FALSE(SplitSignedUpdate(data.data(), data.size(), parts));
  // One byte too short to hold even the trailer.
  std::vector<uint8_t> shortData(kSignatureTrailerSize - 1, 'Z');
  EXPECT_FALSE(SplitSignedUpdate(shortData.data(), shortData.size(), parts));
  EXPECT_FALSE(SplitSignedUpdate(nullptr, 0, parts));
}

}  // namespace
}  // namespace zavtor
