#include "foundation/diffie_hellman_host.h"

#include <cryptopp/dh.h>
#include <cryptopp/integer.h>
#include <cryptopp/osrng.h>
#include <cryptopp/secblock.h>

#include <cassert>

namespace Crypto {

DiffieHellmanHost::~DiffieHellmanHost() = default;

std::unique_ptr<DiffieHellmanHost> DiffieHellmanHost::Create() { return std::make_unique<DiffieHellmanHostImpl>(); }

struct DiffieHellmanHostImpl::Domain {
    CryptoPP::Integer modulus;
    CryptoPP::Integer exponentOrder;  // (p - 1) / 2: private keys are drawn from [1, order - 1]
    CryptoPP::DH dh;
    std::unique_ptr<CryptoPP::AutoSeededRandomPool> pool;
};

DiffieHellmanHostImpl::DiffieHellmanHostImpl() : domain_(std::make_unique<Domain>()) {
    Domain& d = *domain_;
    d.modulus = CryptoPP::Integer(kPrimeText);
    d.exponentOrder = (d.modulus - CryptoPP::Integer::One()) >> 1;
    // The modulus is not a safe prime, so the group is never validated; only the peer's range is checked.
    d.dh.AccessGroupParameters().Initialize(d.modulus, d.exponentOrder, CryptoPP::Integer::Two());
    assert(d.dh.PrivateKeyLength() == kKeyLength && d.dh.PublicKeyLength() == kKeyLength &&
           d.dh.AgreedValueLength() == kKeyLength);
    try {
        d.pool = std::make_unique<CryptoPP::AutoSeededRandomPool>();
    } catch (const CryptoPP::Exception&) {
        // Left null: GenerateKeyPair then produces nothing and the handshake cannot start.
    }
}

DiffieHellmanHostImpl::~DiffieHellmanHostImpl() = default;

void DiffieHellmanHostImpl::GenerateKeyPair(std::string& privateOut, std::string& publicOut) {
    Domain& d = *domain_;
    if (!d.pool) return;
    try {
        // Drawn over the whole exponent range rather than the library's shorter default for a small modulus.
        CryptoPP::Integer x(*d.pool, CryptoPP::Integer::One(), d.exponentOrder - CryptoPP::Integer::One());
        CryptoPP::SecByteBlock privateKey(kKeyLength);
        CryptoPP::SecByteBlock publicKey(kKeyLength);
        x.Encode(privateKey, privateKey.size());
        d.dh.GeneratePublicKey(*d.pool, privateKey, publicKey);
        privateOut.append(reinterpret_cast<const char*>(privateKey.data()), privateKey.size());
        publicOut.append(reinterpret_cast<const char*>(publicKey.data()), publicKey.size());
    } catch (const CryptoPP::Exception&) {
    }
}

bool DiffieHellmanHostImpl::Agree(const std::string& privateKey, const std::string& peerPublic, std::string& shared) {
    shared.clear();
    if (privateKey.size() < kKeyLength || peerPublic.size() < kKeyLength) return false;
    Domain& d = *domain_;
    try {
        auto peerBytes = reinterpret_cast<const CryptoPP::byte*>(peerPublic.data());
        CryptoPP::Integer peer(peerBytes, kKeyLength);
        // 0, 1 and p - 1 would force a guessable agreed value; the subgroup test does not hold for this modulus.
        if (peer < CryptoPP::Integer::Two() || peer > d.modulus - CryptoPP::Integer::Two()) return false;
        CryptoPP::SecByteBlock agreed(kKeyLength);
        if (!d.dh.Agree(agreed, reinterpret_cast<const CryptoPP::byte*>(privateKey.data()), peerBytes, false))
            return false;
        shared.assign(reinterpret_cast<const char*>(agreed.data()), agreed.size());
        return true;
    } catch (const CryptoPP::Exception&) {
        shared.clear();
        return false;
    }
}

}  // namespace Crypto
