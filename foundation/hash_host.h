#pragma once
// Keyed digests (data plus a salt string) over Crypto++, so callers never touch the library.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace CryptoPP {
class HashTransformation;
}

namespace Crypto {

// A host serves any number of independent operations, one at a time; it is not thread-safe.
class HashHost {
public:
    enum Kind { kCRC = 0, kMD5 = 1, kSHA1 = 2 };

    virtual ~HashHost();

    // out becomes the digest; empty when data is null.
    virtual void Hash(std::string& out, const std::string& data, const std::string& salt);
    virtual void Hash(std::string& out, const void* data, size_t length, const std::string& salt) = 0;
    // The digest as a number; only the CRC-32 host has one (the others return 0 and false).
    virtual uint32_t HashToU32(const void* data, size_t length, const std::string& salt) = 0;
    virtual bool VerifyU32(uint32_t expected, const void* data, size_t length, const std::string& salt) = 0;
    // True when the digest equals the first digest-length bytes of expected.
    virtual bool Verify(const std::string& expected, const std::string& data, const std::string& salt);
    virtual bool Verify(const std::string& expected, const void* data, size_t length,
                        const std::string& salt) = 0;

    // CRC-32 for 0, MD5 for 1, SHA-1 for 2, null for anything else.
    static std::unique_ptr<HashHost> Create(int kind);

    // A message collected piece by piece, hashed with an empty salt.
    void ClearMessage();
    void AppendMessage(const void* bytes, size_t length);
    void HashMessage(std::string& out);
    uint32_t HashMessageToU32();

protected:
    HashHost() = default;

private:
    std::string message_;
};

// The common body of the hosts: one digest object of the library, fed data and salt in a fixed order.
class DigestHashHost : public HashHost {
public:
    ~DigestHashHost() override;
    DigestHashHost(const DigestHashHost&) = delete;
    DigestHashHost& operator=(const DigestHashHost&) = delete;

    using HashHost::Hash;
    using HashHost::Verify;
    void Hash(std::string& out, const void* data, size_t length, const std::string& salt) override;
    uint32_t HashToU32(const void* data, size_t length, const std::string& salt) override;
    bool VerifyU32(uint32_t expected, const void* data, size_t length, const std::string& salt) override;
    bool Verify(const std::string& expected, const void* data, size_t length, const std::string& salt) override;

protected:
    DigestHashHost(std::unique_ptr<CryptoPP::HashTransformation> digest, bool saltFirst);
    // Feeds and finishes the digest; out must hold DigestSize() bytes. The digest is ready for reuse after.
    void Digest(unsigned char* out, const void* data, size_t length, const std::string& salt);
    size_t DigestSize() const;

private:
    std::unique_ptr<CryptoPP::HashTransformation> digest_;
    bool saltFirst_;
};

// CRC-32 of salt then data (zlib's polynomial); digest bytes least significant first.
class HashHostCRC final : public DigestHashHost {
public:
    HashHostCRC();
    uint32_t HashToU32(const void* data, size_t length, const std::string& salt) override;
    bool VerifyU32(uint32_t expected, const void* data, size_t length, const std::string& salt) override;
};

// MD5 of data then salt.
class HashHostMD5 final : public DigestHashHost {
public:
    HashHostMD5();
};

// SHA-1 of data then salt.
class HashHostSHA1 final : public DigestHashHost {
public:
    HashHostSHA1();
};

// SHA-256 of data then salt; the factory never makes one.
class HashHostSHA256 final : public DigestHashHost {
public:
    HashHostSHA256();
};

}  // namespace Crypto
