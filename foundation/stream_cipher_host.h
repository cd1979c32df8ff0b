#pragma once
// Keyed stream cipher over Crypto++: encryption and decryption are the same XOR with the key stream.

#include <cstddef>
#include <memory>
#include <string>

namespace CryptoPP {
class SymmetricCipher;
}

namespace Crypto {

class StreamCipherHost {
public:
    virtual ~StreamCipherHost();

    // Keys with all bytes of key and the first 16 bytes of iv, restarting the key stream.
    virtual bool SetKey(const std::string& key, const std::string& iv) = 0;
    // XORs length bytes of in with the next key-stream bytes into out (out may equal in).
    virtual bool Process(void* out, const void* in, size_t length) = 0;

    static std::unique_ptr<StreamCipherHost> Create();
};

// Sosemanuk. Both ends stay in step only while they process the same byte counts in the same order.
// Not thread-safe.
class StreamCipherHostImpl final : public StreamCipherHost {
public:
    static constexpr size_t kIvLength = 16;

    StreamCipherHostImpl();
    ~StreamCipherHostImpl() override;  // the library's key schedule wipes itself
    StreamCipherHostImpl(const StreamCipherHostImpl&) = delete;
    StreamCipherHostImpl& operator=(const StreamCipherHostImpl&) = delete;

    // False, leaving the host unkeyed, for a key of 0 or more than 32 bytes or an iv under 16 bytes.
    bool SetKey(const std::string& key, const std::string& iv) override;
    // False before the host is keyed, or for a null pointer with a non-zero length.
    bool Process(void* out, const void* in, size_t length) override;

private:
    std::unique_ptr<CryptoPP::SymmetricCipher> cipher_;
    bool keyed_ = false;
};

}  // namespace Crypto
