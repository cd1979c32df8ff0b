/*
 * Checks the Crypto helpers: AES-128-CBC with PKCS #7 padding against a published vector, and
 * signatures made by encrypting a text's SHA-256 under a 34-byte key blob. The blob holds a
 * 16-byte key at offset 0 and a 16-byte initialisation vector at offset 17, each followed by a
 * NUL, and the tests slice it that way when they decrypt by hand. Python's hashlib gives an
 * independent digest to compare against, and further tests show what SignDigest and VerifyDigest
 * refuse.
 */
#include "foundation/signed_digest.h"

#include <gtest/gtest.h>

#include <cctype>

#include "tests/support/external_tool.h"

namespace {

std::string FromHex(const std::string& hex) {
    auto v = zeltest::FromHex(hex);
    return std::string(v.begin(), v.end());
}

// Builds a blob in the layout the signing functions expect, from the known key and IV bytes.
std::string TestBlob() {
    std::string blob = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    blob.push_back('\0');
    blob += FromHex("000102030405060708090a0b0c0d0e0f");
    blob.push_back('\0');
    return blob;
}

// NIST SP 800-38A, CBC-AES128, first block; PKCS #7 then adds a whole block of padding.
TEST(SignedDigest, AesCbcKnownAnswerAndPadding) {
    const std::string key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const std::string iv = FromHex("000102030405060708090a0b0c0d0e0f");
    const std::string plain = FromHex("6bc1bee22e409f96e93d7e117393172a");
    std::string cipher = "prefix";
    ASSERT_TRUE(Crypto::EncryptAesCbc(iv.data(), key.data(), plain, cipher));
    // Output is appended: 6 prefix bytes, the 16-byte cipher block, then the padding block that
    // PKCS #7 adds to a whole-block input.
    ASSERT_EQ(cipher.size(), 6u + 32u);
    EXPECT_EQ(zeltest::ToHex(cipher.data() + 6, 16), "7649abac8119b246cee98e9b12e9197d");

    std::string back = "prefix";
    ASSERT_TRUE(Crypto::DecryptAesCbc(iv.data(), key.data(), cipher.substr(6), back));
    EXPECT_EQ(back, "prefix" + plain);

    EXPECT_FALSE(Crypto::EncryptAesCbc(nullptr, key.data(), plain, cipher));
    EXPECT_FALSE(Crypto::DecryptAesCbc(iv.data(), nullptr, cipher, back));
    // A cipher text that is not whole blocks does not decrypt; the output is left alone.
    back = "kept";
    EXPECT_FALSE(Crypto::DecryptAesCbc(iv.data(), key.data(), cipher.substr(6, 20), back));
    EXPECT_EQ(back, "kept");
}

TEST(SignedDigest, SignatureIsTheEncryptedSha256OfTheText) {
    const std::string blob = TestBlob();
    const std::string text = "room token text";
    std::string signature;
    ASSERT_TRUE(Crypto::SignDigest(blob, text, signature));
    // A 32-byte digest plus a whole padding block gives 48 bytes.
    ASSERT_EQ(signature.size(), Crypto::kSignatureLength);

    std::string digest;
    // Decrypting with the blob's IV at offset 17 and key at offset 0 recovers the raw digest;
    // Python's print adds a newline, hence the "\n" appended below.
    ASSERT_TRUE(Crypto::DecryptAesCbc(blob.data() + 17, blob.data(), signature, digest));
    auto r = zeltest::RunPython("import sys, hashlib; print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())", text);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(zeltest::ToHex(digest.data(), digest.size()) + "\n", r.output);
    EXPECT_TRUE(Crypto::VerifyDigest(text, signature, blob));
}

TEST(SignedDigest, TamperingIsRefused) {
    const std::string blob = TestBlob();
    const std::string text = "room token text";
    std::string signature;
    ASSERT_TRUE(Crypto::SignDigest(blob, text, signature));

    EXPECT_FALSE(Crypto::VerifyDigest("room token texT", signature, blob));
    // Every single-bit change of the signature, including those that break the padding, gives false.
    for (size_t i = 0; i < signature.size(); ++i) {
        std::string bad = signature;
        bad[i] ^= 0x01;
        EXPECT_FALSE(Crypto::VerifyDigest(text, bad, blob)) << "byte " << i;
    }
    // A signature cut to a partial block (47 bytes), to two blocks (32 bytes) or to nothing is
    // refused.
    EXPECT_FALSE(Crypto::VerifyDigest(text, signature.substr(0, 47), blob));
    EXPECT_FALSE(Crypto::VerifyDigest(text, signature.substr(0, 32), blob));
    EXPECT_FALSE(Crypto::VerifyDigest(text, "", blob));
    // A blob with one key bit flipped no longer accepts the signature.
    std::string otherBlob = blob;
    otherBlob[0] ^= 0x01;
    EXPECT_FALSE(Crypto::VerifyDigest(text, signature, otherBlob));
}

TEST(SignedDigest, BlobsOfTheWrongLengthAreRefused) {
    const std::string blob = TestBlob();
    std::string signature;
    ASSERT_TRUE(Crypto::SignDigest(blob, "t", signature));
    // One byte short, one byte long and empty: only the exact blob length is accepted, and a
    // refused SignDigest leaves its output empty.
    for (size_t length : {0u, 33u, 35u}) {
        std::string badBlob = blob;
        badBlob.resize(length, '\0');
        std::string out;
        EXPECT_FALSE(Crypto::SignDigest(badBlob, "t", out));
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(Crypto::VerifyDigest("t", signature, badBlob));
    }
}

TEST(SignedDigest, GeneratedBlobsAndAlphanumerics) {
    std::string a, b;
    Crypto::GenerateKeyBlob(a);
    Crypto::GenerateKeyBlob(b);
    // Generated blobs keep NUL separators at 16 and 33 and differ between calls, so a signature
    // made under one fails under the other.
    ASSERT_EQ(a.size(), Crypto::kKeyBlobLength);
    EXPECT_EQ(a[16], '\0');
    EXPECT_EQ(a[33], '\0');
    EXPECT_NE(a, b);
    std::string signature;
    ASSERT_TRUE(Crypto::SignDigest(a, "x", signature));
    EXPECT_TRUE(Crypto::VerifyDigest("x", signature, a));
    EXPECT_FALSE(Crypto::VerifyDigest("x", signature, b));

    std::string word;
    Crypto::RandomAlphanumeric(word);
    ASSERT_EQ(word.size(), 10u);
    for (char c : word) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
}

}  // namespace
