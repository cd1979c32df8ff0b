#pragma once
// Signing of a text by its AES-encrypted SHA-256 digest under a 34-byte key blob, and the helpers beside it.

#include <cstddef>
#include <string>

namespace Crypto {

// Key blob: AES-128 key (0..15), zero (16), initialisation vector (17..32), zero (33).
constexpr size_t kKeyBlobLength = 34;
constexpr size_t kSignatureLength = 48;

// Appends the 48-byte signature of text; false, writing nothing, for a blob that is not 34 bytes.
bool SignDigest(const std::string& keyBlob, const std::string& text, std::string& signature);
// True exactly when signature decrypts under the blob to the SHA-256 digest of text.
bool VerifyDigest(const std::string& text, const std::string& signature, const std::string& keyBlob);

// AES-128 in CBC mode with PKCS #7 padding; iv and key point at 16 bytes each. The result is appended;
// false for a null pointer and, when decrypting, for a cipher text that does not unpad.
bool EncryptAesCbc(const void* iv, const void* key, const std::string& plain, std::string& cipher);
bool DecryptAesCbc(const void* iv, const void* key, const std::string& cipher, std::string& plain);

// out becomes 34 random bytes with bytes 16 and 33 zero; empty if the system's generator fails.
void GenerateKeyBlob(std::string& out);
// out becomes ten characters from A-Z, a-z, 0-9 drawn with rand().
void RandomAlphanumeric(std::string& out);

}  // namespace Crypto
