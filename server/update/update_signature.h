// The signature check of a downloaded update, with the system's cryptography
// (CNG): RSA, PKCS #1 v1.5 padding, SHA-256, against the public key built into
// the Manager (update_public_key.inc, made from a PEM file when the build is
// configured; see ZAVTOR_UPDATE_PUBLIC_KEY).
#pragma once
#include <cstddef>
#include <cstdint>

namespace zavtor {

struct RsaPublicKey {
  const uint8_t* exponent;  // big-endian
  size_t exponentLength;
  const uint8_t* modulus;  // big-endian
  size_t modulusLength;
};

// The key updates are signed for.
RsaPublicKey BuiltInUpdateKey();

// True only when `signature` is a valid signature of `data` under `key`.
bool VerifySignature(const RsaPublicKey& key, const uint8_t* data, size_t length,
                     const uint8_t* signature, size_t signatureLength);

// A signed update (signed_update.h) whose signature holds under the built-in
// key; `programLength` is then the length of the program in front of it.
bool VerifySignedUpdate(const uint8_t* data, size_t length, size_t& programLength);

}  // namespace zavtor
