/*
 * The factory picks one of three library digests, and each DigestHashHost feeds its digest the
 * salt before or after the data, then copies or compares the finished bytes. The string overloads
 * and the collected message all lead into the pointer-based Hash, Verify and HashToU32 of the
 * concrete host. Only the CRC host turns its digest into a number.
 */
#include "foundation/hash_host.h"

// Crypto++ offers MD5 only in its Weak namespace, which this macro must enable before md5.h is
// included.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/crc.h>
#include <cryptopp/md5.h>
#include <cryptopp/misc.h>
#include <cryptopp/sha.h>

#include <array>

namespace Crypto {

namespace {
// The 32 bytes of SHA-256, the longest digest here, so one stack array fits every host.
constexpr size_t kLargestDigest = 32;
}

HashHost::~HashHost() = default;

void HashHost::Hash(std::string& out, const std::string& data, const std::string& salt) {
    Hash(out, data.data(), data.size(), salt);
}

bool HashHost::Verify(const std::string& expected, const std::string& data, const std::string& salt) {
    return Verify(expected, data.data(), data.size(), salt);
}

std::unique_ptr<HashHost> HashHost::Create(int kind) {
    switch (kind) {
        case kCRC: return std::make_unique<HashHostCRC>();
        case kMD5: return std::make_unique<HashHostMD5>();
        case kSHA1: return std::make_unique<HashHostSHA1>();
        default: return nullptr;
    }
}

void HashHost::ClearMessage() { message_.clear(); }

void HashHost::AppendMessage(const void* bytes, size_t length) {
    if (bytes && length) message_.append(static_cast<const char*>(bytes), length);
}

// std::string::data() is never null, so an empty message still yields the digest of nothing rather
// than an empty out.
void HashHost::HashMessage(std::string& out) { Hash(out, message_.data(), message_.size(), std::string()); }

uint32_t HashHost::HashMessageToU32() { return HashToU32(message_.data(), message_.size(), std::string()); }

DigestHashHost::DigestHashHost(std::unique_ptr<CryptoPP::HashTransformation> digest, bool saltFirst)
    : digest_(std::move(digest)), saltFirst_(saltFirst) {}

DigestHashHost::~DigestHashHost() = default;

size_t DigestHashHost::DigestSize() const { return digest_->DigestSize(); }

void DigestHashHost::Digest(unsigned char* out, const void* data, size_t length, const std::string& salt) {
    auto saltBytes = reinterpret_cast<const CryptoPP::byte*>(salt.data());
    auto dataBytes = static_cast<const CryptoPP::byte*>(data);
    // Restart discards any state left in the host's single digest object, so each call starts
    // clean.
    digest_->Restart();
    // With salt "s" and data "d", the CRC host digests "sd" and the other hosts "ds".
    if (saltFirst_) digest_->Update(saltBytes, salt.size());
    digest_->Update(dataBytes, length);
    if (!saltFirst_) digest_->Update(saltBytes, salt.size());
    digest_->Final(out);  // also restarts the digest
}

void DigestHashHost::Hash(std::string& out, const void* data, size_t length, const std::string& salt) {
    out.clear();
    if (!data) return;
    std::array<unsigned char, kLargestDigest> digest{};
    Digest(digest.data(), data, length, salt);
    // Only DigestSize() bytes are kept: 16 for MD5, 20 for SHA-1, 4 for CRC-32.
    out.assign(reinterpret_cast<const char*>(digest.data()), DigestSize());
}

// The numeric form belongs to the CRC host alone; the other hosts answer 0 and false whatever the
// input.
uint32_t DigestHashHost::HashToU32(const void*, size_t, const std::string&) { return 0; }

bool DigestHashHost::VerifyU32(uint32_t, const void*, size_t, const std::string&) { return false; }

bool DigestHashHost::Verify(const std::string& expected, const void* data, size_t length, const std::string& salt) {
    // A short expected string cannot match and must not be read past its end.
    if (!data || expected.size() < DigestSize()) return false;
    std::array<unsigned char, kLargestDigest> digest{};
    Digest(digest.data(), data, length, salt);
    // Compares exactly DigestSize() bytes, so any bytes of expected past the digest are ignored.
    return CryptoPP::VerifyBufsEqual(digest.data(), reinterpret_cast<const CryptoPP::byte*>(expected.data()),
                                     DigestSize());
}

HashHostCRC::HashHostCRC() : DigestHashHost(std::make_unique<CryptoPP::CRC32>(), true) {}

uint32_t HashHostCRC::HashToU32(const void* data, size_t length, const std::string& salt) {
    if (!data) return 0;
    std::array<unsigned char, CryptoPP::CRC32::DIGESTSIZE> digest{};
    Digest(digest.data(), data, length, salt);
    // Assembled least significant byte first: digest bytes 78 56 34 12 give 0x12345678.
    return uint32_t(digest[0]) | uint32_t(digest[1]) << 8 | uint32_t(digest[2]) << 16 | uint32_t(digest[3]) << 24;
}

bool HashHostCRC::VerifyU32(uint32_t expected, const void* data, size_t length, const std::string& salt) {
    if (!data) return false;
    // Recomputes the number and compares it; a null data pointer is refused rather than hashed.
    return HashToU32(data, length, salt) == expected;
}

HashHostMD5::HashHostMD5() : DigestHashHost(std::make_unique<CryptoPP::Weak::MD5>(), false) {}

HashHostSHA1::HashHostSHA1() : DigestHashHost(std::make_unique<CryptoPP::SHA1>(), false) {}

HashHostSHA256::HashHostSHA256() : DigestHashHost(std::make_unique<CryptoPP::SHA256>(), false) {}

}  // namespace Crypto
