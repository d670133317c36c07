// The layout of a signed update: the program's bytes, then the signature over
// them, then the signature's length (4 bytes, little-endian) and an 8-byte
// mark. Windows ignores bytes behind a program's last section, but the Manager
// saves only the program's bytes. scripts/sign-update.sh writes this layout.
// Portable: no windows.h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zavtor {

constexpr char kSignatureMark[8] = {'Z', 'V', 'U', 'P', 'S', 'I', 'G', '1'};
constexpr size_t kSignatureTrailerSize = 4 + sizeof(kSignatureMark);
// RSA keys of 2048 to 4096 bits sign with this many bytes.
constexpr size_t kMinSignatureSize = 256;
constexpr size_t kMaxSignatureSize = 512;

struct SignedParts {
  size_t programLength = 0;  // the program's bytes start at offset 0
  size_t signatureOffset = 0;
  size_t signatureLength = 0;
};

// Finds the parts of a signed update; false when the mark is missing, the
// length is out of range or more than the data, or no program byte is left.
bool SplitSignedUpdate(const uint8_t* data, size_t length, SignedParts& out);

}  // namespace zavtor
