/*
 * Signs a text by hashing it with SHA-256 and encrypting the 32-byte digest with AES-128-CBC under
 * the key and IV held in a key blob; verifying decrypts and compares. Encryption and decryption
 * share RunAesCbc, which appends to the output only on success. The file also makes key blobs from
 * the system's generator and ten-character ids from rand().
 */
#include "foundation/signed_digest.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <cstdlib>

namespace Crypto {

namespace {

// AES-128: the key takes blob bytes 0 to 15.
constexpr size_t kAesKeyLength = 16;
// The IV starts after the zero byte at 16 and takes bytes 17 to 32.
constexpr size_t kIvOffset = 17;

const CryptoPP::byte* Bytes(const void* p) { return static_cast<const CryptoPP::byte*>(p); }

std::string Sha256(const std::string& text) {
    CryptoPP::SHA256 sha;
    std::string digest(CryptoPP::SHA256::DIGESTSIZE, '\0');
    sha.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()), Bytes(text.data()), text.size());
    return digest;
}

template <typename Mode>
bool RunAesCbc(const void* iv, const void* key, const std::string& in, std::string& out) {
    if (!iv || !key) return false;
    // Collected locally, so an exception leaves out as it was; on success the result is appended
    // to it.
    std::string result;
    try {
        Mode mode;
        mode.SetKeyWithIV(Bytes(key), kAesKeyLength, Bytes(iv), CryptoPP::AES::BLOCKSIZE);
        // With pumpAll true the whole input runs through the filter, which pads on encryption and
        // unpads on decryption; bad padding throws and is caught below.
        CryptoPP::StringSource source(in, true,
                                      new CryptoPP::StreamTransformationFilter(mode, new CryptoPP::StringSink(result)));
    } catch (const CryptoPP::Exception&) {
        return false;
    }
    out += result;
    return true;
}

}  // namespace

bool EncryptAesCbc(const void* iv, const void* key, const std::string& plain, std::string& cipher) {
    return RunAesCbc<CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption>(iv, key, plain, cipher);
}

bool DecryptAesCbc(const void* iv, const void* key, const std::string& cipher, std::string& plain) {
    return RunAesCbc<CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption>(iv, key, cipher, plain);
}

bool SignDigest(const std::string& keyBlob, const std::string& text, std::string& signature) {
    if (keyBlob.size() != kKeyBlobLength) return false;
    // The 32-byte digest plus a full padding block gives 48 bytes, kSignatureLength.
    return EncryptAesCbc(keyBlob.data() + kIvOffset, keyBlob.data(), Sha256(text), signature);
}

bool VerifyDigest(const std::string& text, const std::string& signature, const std::string& keyBlob) {
    if (keyBlob.size() != kKeyBlobLength) return false;
    std::string decrypted;
    // A signature of the wrong length or with altered bytes fails to unpad here and returns false.
    if (!DecryptAesCbc(keyBlob.data() + kIvOffset, keyBlob.data(), signature, decrypted)) return false;
    const std::string digest = Sha256(text);
    // VerifyBufsEqual compares every byte without stopping at the first difference.
    return decrypted.size() == digest.size() &&
           CryptoPP::VerifyBufsEqual(Bytes(decrypted.data()), Bytes(digest.data()), digest.size());
}

void GenerateKeyBlob(std::string& out) {
    out.clear();
    // A generator exception is swallowed, leaving out empty.
    try {
        CryptoPP::AutoSeededRandomPool pool;
        std::string blob(kKeyBlobLength, '\0');
        pool.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(blob.data()), blob.size());
        // The random fill is overwritten at 16 and 33 so the blob matches its zero-byte layout.
        blob[kAesKeyLength] = '\0';
        blob[kKeyBlobLength - 1] = '\0';
        out = std::move(blob);
    } catch (const CryptoPP::Exception&) {
    }
}

void RandomAlphanumeric(std::string& out) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    out.clear();
    // 62 is the alphabet's length without its terminator, so the index never reaches the
    // terminating zero.
    for (int i = 0; i < 10; ++i) out.push_back(kAlphabet[std::rand() % 62]);
}

}  // namespace Crypto
