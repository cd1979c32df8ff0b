/*
 * Wraps a Crypto++ Sosemanuk encryption object behind StreamCipherHost. SetKey must succeed before
 * Process does anything, and keyed_ records that. Each Process call advances the key stream by its
 * length, so both ends must call with the same counts in the same order.
 */
#include "foundation/stream_cipher_host.h"

#include <cryptopp/sosemanuk.h>

namespace Crypto {

StreamCipherHost::~StreamCipherHost() = default;

std::unique_ptr<StreamCipherHost> StreamCipherHost::Create() { return std::make_unique<StreamCipherHostImpl>(); }

StreamCipherHostImpl::StreamCipherHostImpl() : cipher_(std::make_unique<CryptoPP::Sosemanuk::Encryption>()) {}

StreamCipherHostImpl::~StreamCipherHostImpl() = default;

bool StreamCipherHostImpl::SetKey(const std::string& key, const std::string& iv) {
    // Cleared first, so any failed SetKey leaves even a previously keyed host unkeyed.
    keyed_ = false;
    // A longer iv is accepted, but only its first kIvLength bytes are used.
    if (iv.size() < kIvLength || !cipher_->IsValidKeyLength(key.size())) return false;
    try {
        cipher_->SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size(),
                              reinterpret_cast<const CryptoPP::byte*>(iv.data()), kIvLength);
    } catch (const CryptoPP::Exception&) {
        return false;
    }
    keyed_ = true;
    return true;
}

bool StreamCipherHostImpl::Process(void* out, const void* in, size_t length) {
    if (!keyed_) return false;
    // A zero length succeeds without touching the pointers or the key stream.
    if (length == 0) return true;
    if (!out || !in) return false;
    try {
        cipher_->ProcessData(static_cast<CryptoPP::byte*>(out), static_cast<const CryptoPP::byte*>(in), length);
    } catch (const CryptoPP::Exception&) {
        return false;
    }
    return true;
}

}  // namespace Crypto
