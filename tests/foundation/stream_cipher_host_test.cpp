/*
 * Checks the stream cipher host against Crypto++'s Sosemanuk: the same key and 16-byte IV must
 * give the same key stream however the data is split across Process calls, and unusable keys, IVs
 * and buffers must be refused.
 */
#include "foundation/stream_cipher_host.h"

#include <gtest/gtest.h>

#include <cryptopp/sosemanuk.h>

#include <random>

namespace {

using Crypto::StreamCipherHostImpl;

// A seeded mt19937 makes the bytes repeatable; each output word is cut to its low byte.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

const std::string kKey = RandomBytes(16, 1);
const std::string kIv = RandomBytes(16, 2);

// Processes text in pieces of the given sizes, cycling through them.
std::string ProcessInPieces(Crypto::StreamCipherHost& host, const std::string& text, std::initializer_list<size_t> sizes) {
    std::string out(text.size(), '\0');
    size_t done = 0;
    // The iterator wraps back to the first size; for 5000 bytes and sizes summing to 1445, three
    // cycles reach 4335, then 1, 7, 80 and 333 reach 4756, and the next 1024 is cut to 244.
    for (auto it = sizes.begin(); done < text.size(); it = (it + 1 == sizes.end()) ? sizes.begin() : it + 1) {
        const size_t n = std::min(*it, text.size() - done);
        EXPECT_TRUE(host.Process(out.data() + done, text.data() + done, n));
        done += n;
    }
    return out;
}

TEST(StreamCipherHost, KeyStreamEqualsCryptoppSosemanuk) {
    const std::string message = RandomBytes(5000, 3);
    CryptoPP::Sosemanuk::Encryption reference;
    // The reference takes the key at its own length and exactly 16 IV bytes.
    reference.SetKeyWithIV(reinterpret_cast<const CryptoPP::byte*>(kKey.data()), kKey.size(),
                           reinterpret_cast<const CryptoPP::byte*>(kIv.data()), 16);
    std::string expected(message.size(), '\0');
    reference.ProcessData(reinterpret_cast<CryptoPP::byte*>(expected.data()),
                          reinterpret_cast<const CryptoPP::byte*>(message.data()), message.size());

    StreamCipherHostImpl host;
    // Only the first 16 bytes of the initialisation vector count.
    ASSERT_TRUE(host.SetKey(kKey, kIv + "ignored"));
    EXPECT_EQ(ProcessInPieces(host, message, {1, 7, 80, 333, 1024}), expected);

    // Keying again restarts the key stream.
    ASSERT_TRUE(host.SetKey(kKey, kIv));
    std::string inPlace = message;
    // Output and input may be the same buffer.
    ASSERT_TRUE(host.Process(inPlace.data(), inPlace.data(), inPlace.size()));
    EXPECT_EQ(inPlace, expected);
}

TEST(StreamCipherHost, TwoHostsRoundTripAcrossCalls) {
    auto sender = Crypto::StreamCipherHost::Create();
    auto receiver = Crypto::StreamCipherHost::Create();
    ASSERT_TRUE(sender->SetKey(kKey, kIv));
    ASSERT_TRUE(receiver->SetKey(kKey, kIv));
    for (size_t size : {0u, 1u, 17u, 1400u, 64u}) {
        const std::string datagram = RandomBytes(size, static_cast<unsigned>(size) + 10);
        std::string wire(size, '\0'), back(size, '\0');
        ASSERT_TRUE(sender->Process(wire.data(), datagram.data(), size));
        ASSERT_TRUE(receiver->Process(back.data(), wire.data(), size));
        EXPECT_EQ(back, datagram);
        // An empty datagram trivially equals its cipher text and a single byte can match by
        // chance, so only longer ones are compared.
        if (size > 8) {
            EXPECT_NE(wire, datagram);
        }
    }
}

TEST(StreamCipherHost, RefusesUnkeyedUseAndUnusableKeys) {
    StreamCipherHostImpl host;
    char buf[4] = {};
    EXPECT_FALSE(host.Process(buf, buf, sizeof buf));
    EXPECT_FALSE(host.SetKey("", kIv));
    // Keys of 0 and 33 bytes and an IV under 16 bytes are refused; keys of 1 and 32 bytes are
    // accepted below.
    EXPECT_FALSE(host.SetKey(std::string(33, 'k'), kIv));
    EXPECT_FALSE(host.SetKey(kKey, kIv.substr(0, 15)));
    EXPECT_FALSE(host.Process(buf, buf, sizeof buf));  // a refused key leaves the host unkeyed
    EXPECT_TRUE(host.SetKey(std::string(32, 'k'), kIv));
    EXPECT_TRUE(host.SetKey("k", kIv));
    // A null output is refused when there are bytes to write, while a zero-length call with null
    // pointers succeeds.
    EXPECT_FALSE(host.Process(nullptr, buf, sizeof buf));
    EXPECT_TRUE(host.Process(nullptr, nullptr, 0));
}

}  // namespace
