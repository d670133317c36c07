/*
 * Checks RSA signatures with PKCS #1 v1.5 padding over a SHA-256 digest, using the system's CNG
 * calls. VerifySignedUpdate splits a download with SplitSignedUpdate, then VerifySignature hashes
 * the program part with Sha256, imports the built-in key through ImportKey and asks CNG to check
 * the signature against that digest.
 */
#include "server/update/update_signature.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "server/update/signed_update.h"

namespace zavtor {

namespace {

#include "update_public_key.inc"

constexpr ULONG kSha256Size = 32;

// NTSTATUS values below zero are errors; zero and positive values count as success.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// Each CNG handle is closed on every path.
struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  ~Algorithm() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
};
struct Key {
  BCRYPT_KEY_HANDLE handle = nullptr;
  ~Key() {
    if (handle) BCryptDestroyKey(handle);
  }
};
struct Hash {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~Hash() {
    if (handle) BCryptDestroyHash(handle);
  }
};

bool Sha256(const uint8_t* data, size_t length, uint8_t (&digest)[kSha256Size]) {
  Algorithm sha;
  Hash hash;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&sha.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !Succeeded(BCryptCreateHash(sha.handle, &hash.handle, nullptr, 0, nullptr, 0, 0)))
    return false;
  // BCryptHashData takes at most 4 GB per call; updates are far smaller, but
  // feed it in pieces anyway rather than cut the length.
  while (length > 0) {
    // Pieces are at most 1 GB each, so a 2.5 GB input is hashed as 1 GB, 1 GB, then 0.5 GB.
    ULONG piece = length > 0x40000000u ? 0x40000000u : ULONG(length);
    if (!Succeeded(BCryptHashData(hash.handle, const_cast<PUCHAR>(data), piece, 0))) return false;
    data += piece;
    length -= piece;
  }
  return Succeeded(BCryptFinishHash(hash.handle, digest, kSha256Size, 0));
}

bool ImportKey(const RsaPublicKey& key, BCRYPT_ALG_HANDLE rsa, Key& out) {
  // The public blob is the header, then the exponent, then the modulus, both big-endian; a 3-byte
  // exponent with a 256-byte modulus gives the header plus 259 bytes and a BitLength of 2048.
  std::vector<uint8_t> blob(sizeof(BCRYPT_RSAKEY_BLOB) + key.exponentLength + key.modulusLength);
  auto* header = reinterpret_cast<BCRYPT_RSAKEY_BLOB*>(blob.data());
  header->Magic = BCRYPT_RSAPUBLIC_MAGIC;
  header->BitLength = ULONG(key.modulusLength * 8);
  header->cbPublicExp = ULONG(key.exponentLength);
  header->cbModulus = ULONG(key.modulusLength);
  // A public key blob carries no primes.
  header->cbPrime1 = 0;
  header->cbPrime2 = 0;
  uint8_t* at = blob.data() + sizeof(BCRYPT_RSAKEY_BLOB);
  std::copy(key.exponent, key.exponent + key.exponentLength, at);
  std::copy(key.modulus, key.modulus + key.modulusLength, at + key.exponentLength);
  return Succeeded(BCryptImportKeyPair(rsa, nullptr, BCRYPT_RSAPUBLIC_BLOB, &out.handle,
                                      blob.data(), ULONG(blob.size()), 0));
}

}  // namespace

RsaPublicKey BuiltInUpdateKey() {
  return {kUpdateKeyExponent, sizeof(kUpdateKeyExponent), kUpdateKeyModulus,
          sizeof(kUpdateKeyModulus)};
}

bool VerifySignature(const RsaPublicKey& key, const uint8_t* data, size_t length,
                     const uint8_t* signature, size_t signatureLength) {
  // An RSA signature is exactly as long as the modulus, for example 256 bytes for a 2048-bit key.
  // A null `data` fails even when `length` is zero.
  if (!data || !signature || signatureLength != key.modulusLength) return false;
  uint8_t digest[kSha256Size];
  if (!Sha256(data, length, digest)) return false;
  Algorithm rsa;
  Key imported;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&rsa.handle, BCRYPT_RSA_ALGORITHM, nullptr, 0)) ||
      !ImportKey(key, rsa.handle, imported))
    return false;
  // Naming the hash makes CNG expect a SHA-256 digest inside the padding.
  BCRYPT_PKCS1_PADDING_INFO padding = {BCRYPT_SHA256_ALGORITHM};
  return Succeeded(BCryptVerifySignature(imported.handle, &padding, digest, kSha256Size,
                                         const_cast<PUCHAR>(signature), ULONG(signatureLength),
                                         BCRYPT_PAD_PKCS1));
}

bool VerifySignedUpdate(const uint8_t* data, size_t length, size_t& programLength) {
  SignedParts parts;
  if (!SplitSignedUpdate(data, length, parts)) return false;
  // The signature covers only the first programLength bytes, not the signature bytes after them.
  // `programLength` is set only once this check has passed.
  if (!VerifySignature(BuiltInUpdateKey(), data, parts.programLength,
                       data + parts.signatureOffset, parts.signatureLength))
    return false;
  programLength = parts.programLength;
  return true;
}

}  // namespace zavtor
