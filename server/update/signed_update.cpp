/*
 * Locates the program and signature in a signed update from the fixed-size trailer at its end: the
 * mark must match, and the stored length must be in range and leave program bytes.
 */
#include "server/update/signed_update.h"

#include <cstring>

namespace zavtor {

bool SplitSignedUpdate(const uint8_t* data, size_t length, SignedParts& out) {
  if (!data || length < kSignatureTrailerSize) return false;
  const uint8_t* trailer = data + length - kSignatureTrailerSize;
  if (std::memcmp(trailer + 4, kSignatureMark, sizeof(kSignatureMark)) != 0) return false;
  size_t signatureLength = size_t(trailer[0]) | size_t(trailer[1]) << 8 |
                           size_t(trailer[2]) << 16 | size_t(trailer[3]) << 24;
  if (signatureLength < kMinSignatureSize || signatureLength > kMaxSignatureSize) return false;
  // For 1000 bytes with a 256-byte signature: rest 988, program and signature offset 732.
  size_t rest = length - kSignatureTrailerSize;
  // At least one program byte must remain in front of the signature.
  if (signatureLength >= rest) return false;
  out.programLength = rest - signatureLength;
  out.signatureOffset = out.programLength;
  out.signatureLength = signatureLength;
  return true;
}

}  // namespace zavtor
