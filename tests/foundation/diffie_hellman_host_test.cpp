/*
 * Checks the 16-byte Diffie-Hellman host. A thousand key agreements between two hosts are
 * recomputed in Python. Refusal of peer values outside 2..p-2 and of short keys is checked, along
 * with reading long keys only to their first 16 bytes. The last test checks that GenerateKeyPair
 * appends to its output strings.
 */
#include "foundation/diffie_hellman_host.h"

#include <gtest/gtest.h>

#include <cryptopp/integer.h>

#include <sstream>

#include "tests/support/external_tool.h"

namespace {

using Crypto::DiffieHellmanHostImpl;

using zeltest::ToHex;

// Writes the value big-endian into exactly 16 bytes, with leading zero bytes for small values,
// which is the peer-key form Agree reads.
std::string Encode16(const CryptoPP::Integer& value) {
    std::string out(16, '\0');
    value.Encode(reinterpret_cast<CryptoPP::byte*>(out.data()), out.size());
    return out;
}

const CryptoPP::Integer& Modulus() {
    // Built once on first use. It holds the same modulus as the Python script, whose leading 0
    // does not change int().
    static const CryptoPP::Integer p("42461804923806154611106975519405718371");
    return p;
}

// Each agreement between two hosts equals Python's pow(peer_public, private, p), and every public key is
// pow(2, private, p): the group is the decimal text's modulus with generator 2, and no honest value is refused.
TEST(DiffieHellmanHost, ThousandAgreementsMatchPython) {
    DiffieHellmanHostImpl alice;
    DiffieHellmanHostImpl bob;
    std::string input;
    int bigKeys = 0;
    for (int i = 0; i < 1000; ++i) {
        std::string aPriv, aPub, bPriv, bPub;
        alice.GenerateKeyPair(aPriv, aPub);
        bob.GenerateKeyPair(bPriv, bPub);
        ASSERT_EQ(aPriv.size(), 16u);
        ASSERT_EQ(aPub.size(), 16u);
        std::string aShared, bShared;
        // Streaming i names the failing round.
        ASSERT_TRUE(alice.Agree(aPriv, bPub, aShared)) << i;
        ASSERT_TRUE(bob.Agree(bPriv, aPub, bShared)) << i;
        ASSERT_EQ(aShared, bShared);
        ASSERT_EQ(aShared.size(), 16u);
        // Hex keeps each record on one line with space-separated fields, which is the form the
        // Python script splits and parses.
        input += ToHex(aPriv) + " " + ToHex(aPub) + " " + ToHex(bPub) + " " + ToHex(aShared) + "\n";
        // A private key whose first byte is zero lies in the low 120 bits, so counting the others
        // shows the keys spread over the full width.
        if (aPriv[0] != 0) ++bigKeys;
    }
    // Private keys cover the whole exponent range, not only its low bits.
    EXPECT_GT(bigKeys, 900);

    // For each line, the script checks that the private key lies in 1..q-1, that the public key is
    // 2 to that power mod p, and that the shared value is the peer key to that power mod p. It
    // then prints how many lines passed.
    auto r = zeltest::RunPython(
        "import sys\n"
        "p = int('042461804923806154611106975519405718371')\n"
        "q = (p - 1) // 2\n"
        "ok = 0\n"
        "for line in sys.stdin:\n"
        "    x, ax, by, z = (int(v, 16) for v in line.split())\n"
        "    ok += 1 <= x < q and pow(2, x, p) == ax and pow(by, x, p) == z\n"
        "print(ok)\n",
        input);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "1000\n");
}

TEST(DiffieHellmanHost, PeerValueMustLieBetweenTwoAndPMinusTwo) {
    DiffieHellmanHostImpl host;
    std::string priv, pub;
    host.GenerateKeyPair(priv, pub);
    const CryptoPP::Integer& p = Modulus();
    // A boundary table: 2 and p-2 are accepted, while 0, 1, p-1, p, p+1 and the largest 16-byte
    // value are refused.
    const struct {
        CryptoPP::Integer value;
        bool accepted;
    } cases[] = {
        {CryptoPP::Integer::Zero(), false},
        {CryptoPP::Integer::One(), false},
        {CryptoPP::Integer::Two(), true},
        {p - CryptoPP::Integer::Two(), true},
        {p - CryptoPP::Integer::One(), false},
        {p, false},
        {p + CryptoPP::Integer::One(), false},
        {CryptoPP::Integer::Power2(128) - CryptoPP::Integer::One(), false},
    };
    for (const auto& c : cases) {
        // Starts non-empty to show that a refusal clears the output and an acceptance replaces it
        // with 16 bytes.
        std::string shared = "stale";
        EXPECT_EQ(host.Agree(priv, Encode16(c.value), shared), c.accepted) << c.value;
        EXPECT_EQ(shared.size(), c.accepted ? 16u : 0u) << c.value;
    }
}

TEST(DiffieHellmanHost, ShortKeysAreRefusedAndLongOnesReadToSixteenBytes) {
    DiffieHellmanHostImpl a, b;
    std::string aPriv, aPub, bPriv, bPub;
    a.GenerateKeyPair(aPriv, aPub);
    b.GenerateKeyPair(bPriv, bPub);
    std::string shared = "stale";
    // A 15-byte peer key is refused and leaves the output empty.
    EXPECT_FALSE(a.Agree(aPriv, bPub.substr(0, 15), shared));
    EXPECT_TRUE(shared.empty());
    EXPECT_FALSE(a.Agree(aPriv.substr(0, 15), bPub, shared));
    EXPECT_FALSE(a.Agree("", "", shared));

    std::string expected, longer;
    ASSERT_TRUE(a.Agree(aPriv, bPub, expected));
    // Bytes after the first 16 of either key are ignored, so the result matches the plain
    // agreement.
    ASSERT_TRUE(a.Agree(aPriv + "extra", bPub + "extra", longer));
    EXPECT_EQ(longer, expected);
}

TEST(DiffieHellmanHost, KeyPairsAppendAndLengthsAreSixteen) {
    auto host = Crypto::DiffieHellmanHost::Create();
    EXPECT_EQ(host->PrivateKeyLength(), 16u);
    EXPECT_EQ(host->PublicKeyLength(), 16u);
    EXPECT_EQ(host->AgreedValueLength(), 16u);
    std::string priv = "x", pub = "y";
    host->GenerateKeyPair(priv, pub);
    host->GenerateKeyPair(priv, pub);
    // Each call appends 16 bytes, so "x" grows to 1 + 16 + 16 = 33.
    ASSERT_EQ(priv.size(), 33u);
    ASSERT_EQ(pub.size(), 33u);
    EXPECT_NE(priv.substr(1, 16), priv.substr(17, 16));
}

}  // namespace
