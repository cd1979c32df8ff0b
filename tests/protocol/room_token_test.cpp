/*
 * Tests the whole room token: decoding from base64url text or raw bytes, lazy or eager decoding of
 * its client, server and slot blocks, and serialising back byte for byte. It also covers the MD5
 * checksum, signing and verifying through the process-wide key table, and the text and XML views.
 * The main fixture is a token built by a separate Python script, so the layout is checked against
 * an outside encoder and not only against this library's own writer. Undecoded blocks stay as raw
 * bytes, and the tests expect Serialise to reproduce the input until a decoded field really
 * changes.
 */
#include "protocol/room_token.h"

#include "foundation/base64.h"
#include "foundation/byte_buffer.h"
#include "foundation/signed_digest.h"
#include "protocol/base64url.h"
#include "protocol/token_key_table.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/protocol/sample_token.h"
#include "tests/protocol/wire_model.h"

namespace {

using wiremodel::Bytes;
using wiremodel::Hex;

// Converts the helper's byte vector into the std::string in which RoomToken reads and writes
// bytes.
std::string FromHex(const std::string& hex) {
    const std::vector<unsigned char> bytes = zeltest::FromHex(hex);
    return std::string(bytes.begin(), bytes.end());
}

// Unpadded base64url text of raw bytes, the form the text constructor of RoomToken reads.
std::string UrlText(const std::string& bytes) {
    std::string text;
    Base64UrlEncode(text, bytes);
    return text;
}

// A token built by Python's struct, base64 and hashlib, apart from the library: its server block is not in
// the canonical form (names b, a, a and six bytes from a newer back end after the last field).
struct IssuedToken {
    std::string bytes;
    std::string text;      // base64url without padding
    std::string checksum;  // the MD5 digest
};

// Built once, on first use, in a function-local static and shared by every test that calls this. A
// failing script only records a failure, so callers check that the fields are not empty before
// relying on them.
const IssuedToken& PythonToken() {
    static const IssuedToken token = [] {
        // var writes big-endian base-128 varints with the high bit set on every byte but the last,
        // and lp prefixes bytes with their varint length. The body holds the two null-terminated
        // versions, then the guid, client, server and slot blocks, then key id 9. The MD5 covers
        // the body plus the length-prefixed 48-byte signature, and the digest follows, also
        // length-prefixed.
        const zeltest::ToolResult python = zeltest::RunPython(R"(
import base64, hashlib, struct
def var(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, (v & 0x7F) | 0x80)
        v >>= 7
    return bytes(out)
def lp(b):
    return var(len(b)) + b
guid = var(77) + struct.pack('>HH', 3, 4) + var(5) + var(1700000000) + var(123000) + var(4242)
client = lp(b'rm.example.net') + struct.pack('>HB', 7000, 21)
server = (bytes([1, 20]) + var(16) + bytes([2]) + var(3) + lp(b'b') + lp(b'a') + lp(b'a') + var(1800000000)
          + var(50) + var(1) + struct.pack('>ff', 1.0, 0.5) + b'future')
slot = var(2) + var(5) + var(0)
body = b'2.1\0' + b'1.0\0' + lp(guid) + lp(client) + lp(server) + lp(slot) + var(9)
checked = body + lp(b'\x01' * 48)
digest = hashlib.md5(checked).digest()
token = checked + lp(digest)
print(token.hex())
print(base64.urlsafe_b64encode(token).decode().rstrip('='))
print(digest.hex())
)");
        EXPECT_EQ(python.exitCode, 0);
        std::istringstream lines(python.output);
        std::string hex, text, digest;
        // The script prints the hex bytes, the unpadded base64url text and the hex digest on three
        // lines, read here in that order.
        lines >> hex >> text >> digest;
        return IssuedToken{FromHex(hex), text, FromHex(digest)};
    }();
    return token;
}

// Two empty version strings, then a guid block of length 9, all zeros: five varints of one byte
// each plus two 16-bit fields. Then come empty client, server and slot blocks, key id 0 and an
// empty signature and checksum, 18 bytes in all.
const std::string kEmptyToken = Bytes({0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

TEST(RoomToken, EmptyTokenBytes) {
    // Flags 0 decodes no block, so the empty blocks never reach their decoders.
    RoomToken token(0);
    token.Decode(kEmptyToken, false);
    EXPECT_EQ(token.server_version, "");
    EXPECT_EQ(token.client_version, "");
    EXPECT_EQ(token.guid, RoomGuid(0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(token.key_id, 0u);
    EXPECT_EQ(token.signature, "");
    EXPECT_EQ(token.checksum, "");
    // An empty checksum cannot equal a 16-byte MD5 digest, so verification fails.
    EXPECT_FALSE(token.VerifyChecksum());
    EXPECT_EQ(Hex(token.Serialise()), Hex(kEmptyToken));
    EXPECT_EQ(token.GetSlotData(), RoomToken::SlotData());  // an empty slot block is no reservation

    // The client block is empty, so decoding it fails.
    RoomToken eager(RoomToken::kDecodeClient);
    EXPECT_THROW(eager.Decode(kEmptyToken, false), BB_EndOfData);
    RoomToken lazy(0);
    lazy.Decode(kEmptyToken, false);
    EXPECT_THROW(lazy.GetClientData(), BB_EndOfData);
    EXPECT_THROW(lazy.GetServerData(), BB_EndOfData);
    // A block that failed stays raw: the token still serialises to what it was given.
    EXPECT_EQ(Hex(lazy.Serialise()), Hex(kEmptyToken));
}

TEST(RoomToken, BadTextAndShortBytes) {
    // None of these is valid unpadded base64url: an empty string, a trailing newline, padding, the
    // standard-alphabet '+', and a single character, which cannot form a whole byte. Each failure
    // must be reported as a general exception from the text decoding, not as running out of bytes.
    for (const std::string& text : {std::string(""), UrlText(kEmptyToken) + "\n", UrlText(kEmptyToken) + "=",
                                   std::string("AAAA+AAA"), std::string("A")}) {
        try {
            RoomToken token(text, 1, true);
            FAIL() << "decoded " << text;
        } catch (const BB_EndOfData&) {
            FAIL() << "base64url failure reported as end of data: " << text;
        } catch (const BB_Exception& e) {
            EXPECT_EQ(e.what, "General Exception");
            EXPECT_EQ(e.detail, "");
        }
    }
    // Every proper prefix of the 18 bytes, the empty one included, must run out of data, since
    // every field up to the checksum length is required.
    for (size_t cut = 0; cut < kEmptyToken.size(); ++cut) {
        RoomToken token(0);
        EXPECT_THROW(token.Decode(kEmptyToken.substr(0, cut), false), BB_EndOfData) << cut;
    }
}

TEST(RoomToken, ChecksumCoversBodyAndSignature) {
    RoomToken token(0);
    token.Decode(kEmptyToken, false);
    // Fields edited after decoding are covered once ComputeChecksum runs again.
    token.server_version = "2.0";
    token.signature = "sig";
    token.ComputeChecksum();
    ASSERT_EQ(token.checksum.size(), 16u);
    EXPECT_TRUE(token.VerifyChecksum());
    const std::string bytes = token.Serialise();

    // Copies carry the checksum unchanged, so each single edit below must make it stale.
    RoomToken changedVersion = token;
    changedVersion.server_version = "2.1";
    EXPECT_FALSE(changedVersion.VerifyChecksum());
    RoomToken changedSignature = token;
    changedSignature.signature = "sih";
    EXPECT_FALSE(changedSignature.VerifyChecksum());
    RoomToken longerChecksum = token;
    // A checksum with an extra byte fails even though its first 16 bytes still match.
    longerChecksum.checksum += "x";
    EXPECT_FALSE(longerChecksum.VerifyChecksum());

    RoomToken appended(0);
    // Bytes after the checksum are ignored on decode and are not written back.
    appended.Decode(bytes + "tail", false);
    EXPECT_TRUE(appended.VerifyChecksum());
    EXPECT_EQ(appended.Serialise(), bytes);
}

TEST(RoomToken, IndependentlyBuiltTokenDecodesVerifiesAndReserialises) {
    const IssuedToken& issued = PythonToken();
    ASSERT_FALSE(issued.text.empty());

    RoomToken token(issued.text, RoomToken::kDecodeClient | RoomToken::kDecodeServer | RoomToken::kDecodeSlot, true);
    EXPECT_TRUE(token.VerifyChecksum());
    EXPECT_EQ(token.checksum, issued.checksum);
    EXPECT_EQ(token.server_version, "2.1");
    EXPECT_EQ(token.client_version, "1.0");
    EXPECT_EQ(token.guid, RoomGuid(77, 3, 4, 5, 1700000000, 123000, 4242));
    EXPECT_EQ(token.key_id, 9u);
    EXPECT_EQ(token.GetClientData().rmanager_fqdn, "rm.example.net");
    EXPECT_EQ(token.GetClientData().rmanager_port, 7000);
    EXPECT_EQ(token.GetClientData().codec_id, 21);
    EXPECT_EQ(token.GetServerData().effects, (std::set<std::string>{"a", "b"}));
    // The server block's room type byte is 2, which names DIRECTIONAL_WT; its names b, a, a decode
    // to the set {a, b}.
    EXPECT_EQ(token.GetServerData().room_type, RoomToken::DIRECTIONAL_WT);
    EXPECT_EQ(token.GetSlotData().count, 2u);

    // The block from the newer back end goes out as it came in, so the checksum still holds at the servers.
    EXPECT_EQ(Hex(token.Serialise()), Hex(issued.bytes));
    // A copied token keeps the raw server bytes too, not only the decoded view.
    RoomToken copy = token;
    EXPECT_EQ(Hex(copy.Serialise()), Hex(issued.bytes));
    RoomToken forwarded(0);
    forwarded.Decode(token.Serialise(), false);
    EXPECT_TRUE(forwarded.VerifyChecksum());

    // A changed field is written afresh (and the old checksum no longer fits).
    token.GetServerData().max_people = 17;
    EXPECT_NE(token.Serialise(), issued.bytes);
    EXPECT_FALSE(token.VerifyChecksum());
    // Setting the value back must give the issued bytes again, trailing bytes included.
    token.GetServerData().max_people = 16;
    EXPECT_EQ(Hex(token.Serialise()), Hex(issued.bytes));
}

TEST(RoomToken, EveryChangedByteFailsDecodingOrTheChecksum) {
    const IssuedToken& issued = PythonToken();
    ASSERT_FALSE(issued.bytes.empty());
    size_t decoded = 0;
    for (size_t i = 0; i < issued.bytes.size(); ++i) {
        std::string bytes = issued.bytes;
        // Flipping the low bit keeps the length but changes one byte; in a length or count field
        // this may make the decode fail instead, and that counts as caught.
        bytes[i] = static_cast<char>(bytes[i] ^ 0x01);
        try {
            RoomToken token(UrlText(bytes), 1, true);
            EXPECT_FALSE(token.VerifyChecksum()) << "byte " << i;
            ++decoded;
        } catch (const BB_Exception&) {
        }
    }
    // Most changes leave a token that decodes; the checksum is what catches them.
    EXPECT_GT(decoded, issued.bytes.size() / 2);
}

TEST(RoomToken, CanonicalTokenSerialisesBackAfterDecodingItsBlocks) {
    // SampleToken writes every block in canonical form, so re-encoding a decoded block yields the
    // same bytes.
    const RoomToken built = wiretest::SampleToken();
    const std::string bytes = built.Serialise();

    // Flags 0 to 7 cover every mix of the three block-decoding bits.
    for (uint32_t flags = 0; flags < 8; ++flags) {
        RoomToken token(UrlText(bytes), flags, true);
        EXPECT_TRUE(token.VerifyChecksum());
        EXPECT_EQ(token.Serialise(), bytes) << flags;
        // Decoding the server block on demand, after construction, must not change the output
        // either.
        token.GetServerData();
        EXPECT_EQ(token.Serialise(), bytes) << flags;
        // The flags given at construction are kept and reported back.
        EXPECT_EQ(token.DecodeFlags(), flags);
    }
}

class RoomTokenKeys : public ::testing::Test {
protected:
    // The key table is a process-wide singleton; clearing it after each test keeps one test's keys
    // out of the next.
    void TearDown() override { TokenKeyTable::Instance().Clear(); }

    // A fresh key blob, base64-encoded because the table takes keys as text.
    static std::string NewKey() {
        std::string blob;
        Crypto::GenerateKeyBlob(blob);
        std::string text;
        Crypto::Base64Encode(text, blob);
        return text;
    }
};

TEST_F(RoomTokenKeys, EmptyTableNeitherSignsNorVerifies) {
    RoomToken token(0);
    token.Decode(kEmptyToken, false);
    // With no usable key, Sign returns false and the serialised bytes stay as they were.
    EXPECT_FALSE(token.Sign());
    EXPECT_EQ(Hex(token.Serialise()), Hex(kEmptyToken));
    EXPECT_FALSE(token.VerifySignature());
}

TEST_F(RoomTokenKeys, SignedTokensVerifyByKeyId) {
    TokenKeyTable& table = TokenKeyTable::Instance();
    table.Add(1000, NewKey());  // not usable
    table.Add(42, NewKey());
    table.Add(7, NewKey());
    // After this, key 1000 stays in the table but must never be chosen for signing.
    table.SetUsable(1, 2);
    ASSERT_TRUE(table.Usable());

    std::set<uint32_t> used;
    // Over forty signings both usable keys are expected to be used; the key id the token records
    // is what selects the key again on verification.
    for (int i = 0; i < 40; ++i) {
        RoomToken token(0);
        token.client_version = "v" + std::to_string(i);
        ASSERT_TRUE(token.Sign());
        used.insert(token.key_id);
        EXPECT_EQ(token.signature.size(), Crypto::kSignatureLength);
        EXPECT_TRUE(token.VerifySignature());
        // The signature covers the body, key id included.
        RoomToken changed = token;
        changed.client_version += "!";
        EXPECT_FALSE(changed.VerifySignature());
        // Through the wire and back.
        RoomToken received(0);
        received.Decode(token.Serialise(), false);
        // The receiving side finds the key through the serialised key id alone.
        EXPECT_TRUE(received.VerifySignature());
    }
    EXPECT_EQ(used, (std::set<uint32_t>{42, 7}));

    RoomToken unknown(0);
    unknown.key_id = 1000;  // present, but not among the usable keys
    unknown.signature = std::string(48, 'x');
    // A key id outside the usable range is refused even though the table holds that key.
    EXPECT_FALSE(unknown.VerifySignature());
}

TEST_F(RoomTokenKeys, FailedSigningLeavesTheTokenUnchanged) {
    TokenKeyTable& table = TokenKeyTable::Instance();
    std::string shortKey;
    // A 33-byte key is not a valid key blob, so signing with it fails.
    Crypto::Base64Encode(shortKey, std::string(33, 'k'));
    table.Add(5, shortKey);
    table.SetUsable(0, 1);
    RoomToken token(0);
    token.key_id = 3;
    token.signature = "old";
    EXPECT_FALSE(token.Sign());
    // On failure, neither the key id nor the old signature is overwritten.
    EXPECT_EQ(token.key_id, 3u);
    EXPECT_EQ(token.signature, "old");

    table.SetUsable(0, 2);  // beyond the entries: not usable
    EXPECT_FALSE(table.Usable());
    EXPECT_EQ(table.RandomUsable(), nullptr);
    // At takes a signed index and returns null outside the entries, whatever the usable range.
    EXPECT_EQ(table.At(-1), nullptr);
    EXPECT_EQ(table.At(1), nullptr);
    ASSERT_NE(table.At(0), nullptr);
    EXPECT_EQ(table.At(0)->key_id, 5);
}

TEST(RoomTokenText, PrintOfRawAndDecodedBlocks) {
    RoomToken raw(0);
    raw.Decode(kEmptyToken, false);
    // With flags 0 each block prints as raw base64, here empty, and the guid prints in its
    // d.a.i.o.ts.tus form.
    EXPECT_EQ(raw.Print(""),
              "Token d0.a0.i0.o0.ts0.tus0.0X\n"
              "\tclient_version = \n"
              "\tclient_data (not decoded): \n"
              "\tserver_version = \n"
              "\tserver_data (not decoded): \n"
              "\tslot_data (not decoded): \n"
              "\tkey_id = 0\n"
              "\tsignature = 0 bytes\n"
              "\tchecksum = \n\n");

    const IssuedToken& issued = PythonToken();
    RoomToken token(issued.text, RoomToken::kDecodeClient | RoomToken::kDecodeSlot, true);
    std::string checksumText;
    Crypto::Base64Encode(checksumText, issued.checksum);
    std::string serverRaw;
    // Walks past the two versions and the guid and client blocks to reach the raw server block,
    // which Print shows in base64 because it was not decoded.
    BBReader reader(issued.bytes);
    reader.readNullTerminatedString();
    reader.readNullTerminatedString();
    reader.readLengthPrefixedString();
    reader.readLengthPrefixedString();
    Crypto::Base64Encode(serverRaw, reader.readLengthPrefixedString());
    // The signature shows only its length and a short prefix.
    EXPECT_EQ(token.Print("> "),
              "> Token d77.a3.i4.o5.ts1700000000.tus123000.4242X\n"
              "> \tclient_version = 1.0\n"
              "> \tClientData:\n"
              "> \t\trmanager_fqdn = rm.example.net\n"
              "> \t\trmanager_port = 7000\n"
              "> \t\tcodec_id = 21\n"
              "> \tserver_version = 2.1\n"
              "> \tserver_data (not decoded): " + serverRaw +
              "> \tSlotData:\n"
              "> \t\tcount = 2\n"
              "> \t\tid = 5\n"
              "> \t\texpiry_timestamp = 0\n"
              "> \tkey_id = 9\n"
              "> \tsignature = 48 bytes, starting AQEBAQ==\n"
              "> \tchecksum = " + checksumText + "\n");

    // The admission ticket's signature is never shown whole.
    std::string fullSignature;
    Crypto::Base64Encode(fullSignature, token.signature);
    // Without its final character, the search text also matches an encoding that differs from it
    // only at the end.
    fullSignature.pop_back();
    EXPECT_EQ(token.Print("").find(fullSignature), std::string::npos);
    EXPECT_EQ(token.ToXml(true, true).find(UrlText(token.signature)), std::string::npos);
}

TEST(RoomTokenText, XmlOfAnIssuedToken) {
    const IssuedToken& issued = PythonToken();
    const RoomToken token(issued.text, 0, true);  // the XML decodes copies of raw blocks
    // The first argument adds the elements marked internal="true". The client codec 21 prints as
    // TCS16, while the room spec takes TCS8 from the server block's own codec byte 20. Effect
    // names print in upper case, and expiry 1800000000 prints as a UTC time.
    EXPECT_EQ(token.ToXml(true, false),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
              "<token>\n"
              "  <client_version>1.0</client_version>\n"
              "  <client internal=\"true\">\n"
              "    <codec>TCS16</codec>\n"
              "    <rm_fqdn>rm.example.net</rm_fqdn>\n"
              "    <rm_port>7000</rm_port>\n"
              "  </client>\n"
              "  <server_version internal=\"true\">2.1</server_version>\n"
              "  <developer_id>77</developer_id>\n"
              "  <application_id>3</application_id>\n"
              "  <instance_id>4</instance_id>\n"
              "  <auth_id internal=\"true\">5</auth_id>\n"
              "  <room_spec>\n"
              "    <guid internal=\"true\">d77.a3.i4.o5.ts1700000000.tus123000.4242X</guid>\n"
              "    <type>DIRECTIONAL_WT</type>\n"
              "    <codec>TCS8</codec>\n"
              "    <seated_room>1</seated_room>\n"
              "    <max_people>16</max_people>\n"
              "    <effects>\n"
              "      <effect>A</effect>\n"
              "      <effect>B</effect>\n"
              "    </effects>\n"
              "    <expiry>2027-01-15T08:00:00Z</expiry>\n"
              "    <hearing_range>50</hearing_range>\n"
              "    <hearing_profile>\n"
              "      <point>\n"
              "        <distance>1</distance>\n"
              "        <gain>0.5</gain>\n"
              "      </point>\n"
              "    </hearing_profile>\n"
              "  </room_spec>\n"
              "  <slot>\n"
              "    <id internal=\"true\">5</id>\n"
              "    <count>2</count>\n"
              "  </slot>\n"
              "  <signature internal=\"true\">\n"
              "    <key_id>9</key_id>\n"
              "    <data>48 bytes, starting AQEBAQ</data>\n"
              "  </signature>\n"
              "  <checksum internal=\"true\">" + UrlText(issued.checksum) + "</checksum>\n"
              "</token>\n");
}

TEST(RoomTokenText, XmlOfABlankTokenAndEscaping) {
    RoomToken token(0);
    token.guid = RoomGuid(0, 0, 0, 0, 0, 0, 0);
    token.client_version = "<1.0 & \"beta\" 'x'>";
    token.GetServerData().effects = {"a<b"};
    token.GetSlotData().count = 1;
    token.GetSlotData().expiry_timestamp = 86400;
    // With internal elements off, no server version, guid, signature or checksum appears, and the
    // slot expiry of 86400 seconds prints as one day after the epoch.
    EXPECT_EQ(token.ToXml(false, true),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
              "<token>\n"
              "  <client_version>&lt;1.0 &amp; &quot;beta&quot; &apos;x&apos;&gt;</client_version>\n"
              "  <developer_id>0</developer_id>\n"
              "  <application_id>0</application_id>\n"
              "  <instance_id>0</instance_id>\n"
              "  <room_spec>\n"
              "    <type>SPATIAL</type>\n"
              "    <codec>NO-REQUIREMENT</codec>\n"
              "    <max_people>0</max_people>\n"
              "    <effects>\n"
              "      <effect>A&lt;B</effect>\n"
              "    </effects>\n"
              "    <expiry>1970-01-01T00:00:00Z</expiry>\n"
              "    <hearing_range>0</hearing_range>\n"
              "    <hearing_profile>\n"
              "    </hearing_profile>\n"
              "  </room_spec>\n"
              "  <slot>\n"
              "    <count>1</count>\n"
              "    <expiry>1970-01-02T00:00:00Z</expiry>\n"
              "  </slot>\n"
              "</token>\n");

    // Characters XML cannot carry do not break the document.
    token.client_version = std::string("a\x01" "b", 3);
    // A control byte may not appear in the XML, so it is replaced by a question mark.
    EXPECT_NE(token.ToXml(false, false).find("<client_version>a?b</client_version>"), std::string::npos);
}

}  // namespace
