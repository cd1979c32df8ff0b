/*
 * Checks the CRC, MD5, SHA-1 and SHA-256 hash hosts. Digests of salted cases are compared with
 * Python's zlib and hashlib, using the host's order of salt and data. Further tests cover the
 * numeric CRC form and its byte order, the factory kinds, null data, Verify comparing only the
 * digest length, and message accumulation with an empty salt.
 */
#include "foundation/hash_host.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "tests/support/external_tool.h"

namespace {

using Crypto::HashHost;

struct KeyedCase {
    std::string data;
    std::string salt;
};

using zeltest::ToHex;

std::vector<KeyedCase> Cases() {
    // A fixed seed gives the same large buffer on every run.
    std::mt19937 rng(7);
    std::string big(100000, '\0');
    // Each 32-bit output is cut to one byte.
    for (char& c : big) c = static_cast<char>(rng());
    // The cases cover empty data, empty salt, both empty, embedded zero bytes, and a 100000-byte
    // buffer.
    return {
        {"", ""},
        {"123456789", ""},
        {"6789", "12345"},
        {"", "salt only"},
        {std::string("\0\x01\xff\0", 4), std::string("\0\0", 2)},
        {"The quick brown fox", "a 16-byte secret"},
        {big, "agreed-value-16b"},
        {big.substr(0, 63), big.substr(63, 65)},
    };
}

// Python's zlib, hashlib over the host's input order: CRC salt first, the digests data first.
TEST(HashHost, DigestsMatchPythonInTheirSaltOrder) {
    const auto cases = Cases();
    std::string input;
    // Hex keeps zero and newline bytes out of the line-based input. The script splits on a single
    // space, so empty data still yields an empty first field, whereas split() would drop it.
    for (const auto& c : cases) input += ToHex(c.data) + " " + ToHex(c.salt) + "\n";
    auto r = zeltest::RunPython(
        "import sys, zlib, hashlib\n"
        "for line in sys.stdin:\n"
        "    d, s = (bytes.fromhex(x) for x in line.split(' '))\n"
        "    print('%08x' % zlib.crc32(s + d), hashlib.md5(d + s).hexdigest(), hashlib.sha1(d + s).hexdigest(),\n"
        "          hashlib.sha256(d + s).hexdigest())\n",
        input);
    ASSERT_EQ(r.exitCode, 0);
    std::istringstream expected(r.output);

    Crypto::HashHostCRC crc;
    Crypto::HashHostMD5 md5;
    Crypto::HashHostSHA1 sha1;
    Crypto::HashHostSHA256 sha256;
    for (const auto& c : cases) {
        SCOPED_TRACE("data size " + std::to_string(c.data.size()) + ", salt size " + std::to_string(c.salt.size()));
        std::string crcHex, md5Hex, sha1Hex, sha256Hex;
        // One Python line holds four digests, read in the order they were printed.
        ASSERT_TRUE(expected >> crcHex >> md5Hex >> sha1Hex >> sha256Hex);
        const uint32_t crcValue = static_cast<uint32_t>(std::stoul(crcHex, nullptr, 16));

        EXPECT_EQ(crc.HashToU32(c.data.data(), c.data.size(), c.salt), crcValue);
        EXPECT_TRUE(crc.VerifyU32(crcValue, c.data.data(), c.data.size(), c.salt));
        // Flipping the lowest bit must make verification fail.
        EXPECT_FALSE(crc.VerifyU32(crcValue ^ 1, c.data.data(), c.data.size(), c.salt));
        std::string out;
        crc.Hash(out, c.data, c.salt);
        // The 4-byte CRC digest is the number least significant byte first, so 0xCBF43926 becomes
        // 26 39 F4 CB.
        const std::string lsbFirst{char(crcValue), char(crcValue >> 8), char(crcValue >> 16), char(crcValue >> 24)};
        EXPECT_EQ(out, lsbFirst);

        md5.Hash(out, c.data, c.salt);
        EXPECT_EQ(ToHex(out), md5Hex);
        EXPECT_TRUE(md5.Verify(out, c.data, c.salt));
        sha1.Hash(out, c.data, c.salt);
        EXPECT_EQ(ToHex(out), sha1Hex);
        EXPECT_TRUE(sha1.Verify(out, c.data, c.salt));
        sha256.Hash(out, c.data, c.salt);
        EXPECT_EQ(ToHex(out), sha256Hex);
    }
}

TEST(HashHost, CrcCheckValueIsIndependentOfWhereTheSaltEnds) {
    Crypto::HashHostCRC crc;
    // 0xCBF43926 is the standard CRC-32 check value of "123456789".
    EXPECT_EQ(crc.HashToU32("123456789", 9, ""), 0xCBF43926u);
    // The salt is hashed first, so salt "12345" followed by data "6789" gives the same stream and
    // the same value.
    EXPECT_EQ(crc.HashToU32("6789", 4, "12345"), 0xCBF43926u);
    // The digest object is reset after each operation, so repeating gives the same value.
    EXPECT_EQ(crc.HashToU32("6789", 4, "12345"), 0xCBF43926u);
}

TEST(HashHost, OnlyTheCrcHostHasANumericDigest) {
    for (int kind : {HashHost::kMD5, HashHost::kSHA1}) {
        auto host = HashHost::Create(kind);
        ASSERT_NE(host, nullptr);
        // Hosts without a numeric digest give 0, and VerifyU32 always fails for them.
        EXPECT_EQ(host->HashToU32("abc", 3, "s"), 0u);
        EXPECT_FALSE(host->VerifyU32(0, "abc", 3, "s"));
    }
    EXPECT_EQ(Crypto::HashHostSHA256().HashToU32("abc", 3, ""), 0u);
}

TEST(HashHost, FactoryKinds) {
    std::string out;
    // Kind 0 is CRC with 4 bytes, 1 is MD5 with 16 bytes, and 2 is SHA-1 with 20 bytes.
    const std::pair<int, size_t> kinds[] = {{0, 4}, {1, 16}, {2, 20}};
    for (auto [kind, size] : kinds) {
        auto host = HashHost::Create(kind);
        ASSERT_NE(host, nullptr) << kind;
        host->Hash(out, "x", "");
        EXPECT_EQ(out.size(), size) << kind;
    }
    // Kinds outside 0..2 make no host.
    EXPECT_EQ(HashHost::Create(3), nullptr);
    EXPECT_EQ(HashHost::Create(-1), nullptr);
}

TEST(HashHost, NullDataGivesEmptyZeroOrFalse) {
    for (int kind : {0, 1, 2}) {
        auto host = HashHost::Create(kind);
        std::string out = "stale";
        // Null data with a nonzero length clears the output instead of hashing.
        host->Hash(out, nullptr, 5, "salt");
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(host->HashToU32(nullptr, 5, "salt"), 0u);
        EXPECT_FALSE(host->VerifyU32(0, nullptr, 5, "salt"));
        // 20 zero bytes are long enough for any of the three digest sizes, so only the null data
        // can cause the refusal.
        EXPECT_FALSE(host->Verify(std::string(20, '\0'), nullptr, 5, "salt"));
    }
}

TEST(HashHost, VerifyComparesTheFirstDigestLengthBytes) {
    Crypto::HashHostMD5 md5;
    std::string digest;
    md5.Hash(digest, "payload", "salt");
    EXPECT_TRUE(md5.Verify(digest + "trailing bytes ignored", "payload", "salt"));
    EXPECT_FALSE(md5.Verify(digest, "payload", "other salt"));
    EXPECT_FALSE(md5.Verify(digest.substr(0, 15), "payload", "salt"));  // short: never read past its end
    std::string tampered = digest;
    // A change in the last digest byte is caught.
    tampered[15] ^= 0x01;
    EXPECT_FALSE(md5.Verify(tampered, "payload", "salt"));
}

TEST(HashHost, MessageIsHashedWithAnEmptySalt) {
    Crypto::HashHostCRC crc;
    // Appended parts are joined, so the message is the CRC check string, hashed with an empty
    // salt.
    crc.AppendMessage("12345", 5);
    crc.AppendMessage("6789", 4);
    EXPECT_EQ(crc.HashMessageToU32(), 0xCBF43926u);
    crc.ClearMessage();
    // After ClearMessage the message is empty, and the CRC-32 of no bytes is 0.
    EXPECT_EQ(crc.HashMessageToU32(), 0u);  // CRC-32 of nothing

    Crypto::HashHostSHA1 sha1;
    sha1.AppendMessage("ab", 2);
    sha1.AppendMessage("c", 1);
    std::string out;
    sha1.HashMessage(out);
    // This is the standard SHA-1 digest of "abc".
    EXPECT_EQ(ToHex(out), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
