#pragma once
// Key agreement over the one fixed group the room servers speak.

#include <cstdint>
#include <memory>
#include <string>

namespace Crypto {

class DiffieHellmanHost {
public:
    virtual ~DiffieHellmanHost();

    // Appends a fresh private key and its public key (16 bytes each, big-endian) to the two outputs.
    virtual void GenerateKeyPair(std::string& privateOut, std::string& publicOut) = 0;
    // Empties shared; on success it receives the 16-byte agreed value. False for a refused peer value
    // or a key string shorter than 16 bytes.
    virtual bool Agree(const std::string& privateKey, const std::string& peerPublic, std::string& shared) = 0;
    virtual uint32_t PrivateKeyLength() const = 0;
    virtual uint32_t PublicKeyLength() const = 0;
    virtual uint32_t AgreedValueLength() const = 0;

    static std::unique_ptr<DiffieHellmanHost> Create();
};

// Holds the library's Diffie-Hellman domain and its own random pool, seeded from the operating system.
// Not thread-safe: every call changes the pool.
class DiffieHellmanHostImpl final : public DiffieHellmanHost {
public:
    // The group's modulus as the peers build it; generator 2.
    static constexpr const char* kPrimeText = "042461804923806154611106975519405718371";
    static constexpr uint32_t kKeyLength = 16;

    DiffieHellmanHostImpl();
    ~DiffieHellmanHostImpl() override;
    DiffieHellmanHostImpl(const DiffieHellmanHostImpl&) = delete;
    DiffieHellmanHostImpl& operator=(const DiffieHellmanHostImpl&) = delete;

    // Appends nothing when the operating system's generator could not seed the pool.
    void GenerateKeyPair(std::string& privateOut, std::string& publicOut) override;
    bool Agree(const std::string& privateKey, const std::string& peerPublic, std::string& shared) override;
    uint32_t PrivateKeyLength() const override { return kKeyLength; }
    uint32_t PublicKeyLength() const override { return kKeyLength; }
    uint32_t AgreedValueLength() const override { return kKeyLength; }

private:
    struct Domain;
    std::unique_ptr<Domain> domain_;
};

}  // namespace Crypto
