// Companion-link messages against an encoder written independently in Python, and their decoding errors.

#include "engine/link_packet.h"
#include "tests/engine/companion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

using Link::Value;
using Link::ValueKind;

// Encodes link messages from one JSON object per line (after the companion helpers: varint, string,
// scramble); prints each message as hex.
const char* kEncoder = R"PY(
import json

def value(v):
    kind = v["kind"]
    if kind == 0: return b"\x00"
    if kind == 1: return b"\x02" + string(bytes.fromhex(v["text"]))
    if kind == 2: return b"\x01" + struct.pack(">i", v["int"])
    if kind == 3: return b"\x03" + bytes(v["addr"])
    if kind == 4: return b"\x04" + struct.pack(">i", v["int"])
    if kind == 5: return b"\x05" + struct.pack(">f", v["float"])
    raise ValueError(kind)

for line in sys.stdin:
    m = json.loads(line)
    t = m["type"]
    key = string(bytes.fromhex(m.get("key", "")))
    if t == 1: body = key
    elif t == 2: body = key + value(m["value"])
    elif t == 3: body = key + value(m["value"]) + bytes([1 if m["flag"] else 0])
    elif t == 8: body = struct.pack(">I", m["version"])
    print((bytes([3, t]) + scramble(body, m["seed"])).hex())
)PY";

// Hex text of a byte string, the form in which the output of both encoders is compared.
std::string Hex(const std::string& s) { return zeltest::ToHex(s); }

// Writes a value as the JSON the encoder's value() reads: kind as its number, strings as hex so
// NUL and high bytes survive, integers and bools under int, addresses as four octets, floats with
// %.9g, enough digits to bring the same float back.
std::string ValueJson(const Value& v) {
    std::ostringstream o;
    o << "{\"kind\": " << static_cast<int>(v.kind);
    switch (v.kind) {
    case ValueKind::String: o << ", \"text\": \"" << Hex(v.text) << "\""; break;
    case ValueKind::Integer:
    case ValueKind::Bool: o << ", \"int\": " << v.integer; break;
    case ValueKind::Address:
        o << ", \"addr\": [" << int(v.address.a()) << ", " << int(v.address.b()) << ", " << int(v.address.c())
          << ", " << int(v.address.d()) << "]";
        break;
    case ValueKind::Float: {
        char text[64];
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v.number));
        o << ", \"float\": " << text;
        break;
    }
    case ValueKind::None: break;
    }
    return o.str() + "}";
}

// One message to build: type 1 query, 2 reply, 3 parameter change, anything else a version; fields
// the type does not use are ignored by Build and by the Python encoder.
struct Case {
    const char* name;
    uint8_t type;
    std::string key;
    Value value;
    bool flag;
    uint32_t version;
    uint8_t seed;
};

std::unique_ptr<Link::LinkPacket> Build(const Case& c) {
    std::unique_ptr<Link::LinkPacket> p;
    switch (c.type) {
    case 1: {
        auto q = std::make_unique<Link::Query>();
        q->key = c.key;
        p = std::move(q);
        break;
    }
    case 2: {
        auto r = std::make_unique<Link::QueryReply>();
        r->key = c.key;
        r->value = c.value;
        p = std::move(r);
        break;
    }
    case 3: {
        auto s = std::make_unique<Link::SetParam>();
        s->key = c.key;
        s->value = c.value;
        s->flag = c.flag;
        p = std::move(s);
        break;
    }
    // Any type besides 1 to 3 builds a Version, so type 8 in Cases lands here.
    default: p = std::make_unique<Link::Version>(c.version);
    }
    // The seed is set before Encode and scrambles the body; the cases use different seeds so more
    // than one key stream is checked.
    p->UseSeed(c.seed);
    return p;
}

std::vector<Case> Cases() {
    const std::string longKey(300, 'k');  // two-byte length
    // Built with an explicit length of 4 so the NUL stays in the string and is encoded like any
    // other byte.
    const std::string binary("a\0b\xff", 4);
    return {
        {"query empty key", 1, "", {}, false, 0, 0x00},
        {"query", 1, "ASname", {}, false, 0, 0x5A},
        {"query long key", 1, longKey, {}, false, 0, 0xFF},
        {"reply none", 2, "nokey", {}, false, 0, 0x11},
        {"reply string", 2, "codec", Value::String("speech"), false, 0, 0x22},
        {"reply empty string", 2, "", Value::String(""), false, 0, 0x23},
        {"reply binary string", 2, "gameicon", Value::String(binary), false, 0, 0x24},
        {"reply integer", 2, "ping", Value::Integer(-2), false, 0, 0x33},
        {"reply integer max", 2, "bytein", Value::Integer(0x7FFFFFFF), false, 0, 0x34},
        {"reply address", 2, "ASip", Value::Address(IPv4Address(192, 168, 0, 1)), false, 0, 0x44},
        {"reply bool", 2, "vad", Value::Bool(true), false, 0, 0x55},
        {"reply float", 2, "volume", Value::Float(0.5f), false, 0, 0x66},
        {"reply negative float", 2, "cleanInLevel", Value::Float(-37.25f), false, 0, 0x67},
        {"set string flagged", 3, "playername", Value::String("Ann"), true, 0, 0x77},
        {"set bool", 3, "mute", Value::Bool(false), false, 0, 0x88},
        {"set none", 3, "", {}, true, 0, 0x99},
        {"version 1", 8, "", {}, false, 1, 0x00},
        {"version big", 8, "", {}, false, 0xFEDCBA98u, 0xA7},
    };
}

// Feeds all cases to one Python run as JSON lines and expects one hex line back per case, in the
// same order.
TEST(LinkPacket, EncodingMatchesIndependentEncoder) {
    const auto cases = Cases();
    std::string input;
    for (const auto& c : cases) {
        std::ostringstream o;
        o << "{\"type\": " << int(c.type) << ", \"seed\": " << int(c.seed) << ", \"key\": \"" << Hex(c.key)
          << "\", \"value\": " << ValueJson(c.value) << ", \"flag\": " << (c.flag ? "true" : "false")
          << ", \"version\": " << c.version << "}\n";
        input += o.str();
    }
    const auto result = zeltest::RunPython(std::string(zeltest::kCompanionHelpers) + kEncoder, input);
    ASSERT_EQ(result.exitCode, 0);
    std::istringstream lines(result.output);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected));
        auto packet = Build(c);
        // Encode(false) gives the bytes without a length prefix, matching the encoder, which
        // prints version, type and scrambled body only.
        EXPECT_EQ(Hex(packet->Encode(false)), expected);
    }
}

// Every message decodes back into the fields it was built from.
TEST(LinkPacket, RoundTrip) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Build(c)->Encode(false);
        // PeekType reads the type without decoding the rest; DecodingErrors uses it the same way
        // to pick the class.
        ASSERT_EQ(Link::LinkPacket::PeekType(bytes, false), c.type);
        switch (c.type) {
        case 1: EXPECT_EQ(Link::Query(bytes).key, c.key); break;
        case 2:
        case 3: {
            Value v;
            if (c.type == 2) {
                Link::QueryReply r(bytes);
                EXPECT_EQ(r.key, c.key);
                v = r.value;
            } else {
                Link::SetParam s(bytes);
                EXPECT_EQ(s.key, c.key);
                EXPECT_EQ(s.flag, c.flag);
                v = s.value;
            }
            // All five fields are compared, not only the one the kind uses, so decoding must leave
            // the unused ones as Value{} has them.
            EXPECT_EQ(v.kind, c.value.kind);
            EXPECT_EQ(v.text, c.value.text);
            EXPECT_EQ(v.integer, c.value.integer);
            EXPECT_EQ(v.number, c.value.number);
            EXPECT_EQ(v.address, c.value.address);
            break;
        }
        default: EXPECT_EQ(Link::Version(bytes).version, c.version);
        }
    }
}

// Checks the two shortest bodies byte by byte: an empty key is a single zero length byte, a
// version is four bytes.
TEST(LinkPacket, SmallestMessagesHaveTheDocumentedBytes) {
    Link::Query q;
    q.UseSeed(0);
    EXPECT_EQ(Hex(q.Encode(false)), "03010500");  // 00 scrambled with the first stream byte 05, then the seed
    Link::Version v(1);
    v.UseSeed(0);
    // 00 00 00 01 under the stream 05 72 87 84.
    EXPECT_EQ(Hex(v.Encode(false)), "03080572878500");
}

// Builds unscrambled-then-scrambled bytes by hand: header, body, seed 0.
std::string Frame(uint8_t version, uint8_t type, const std::string& body) {
    // Mirrors the scrambler for seed 0: before each body byte the stream byte becomes s*73+5 mod
    // 256, giving 5, then 370 mod 256 = 0x72, so body 00 00 00 01 becomes 05 72 87 85, and the
    // seed byte 0 follows.
    std::string out;
    out += static_cast<char>(version);
    out += static_cast<char>(type);
    uint8_t s = 0;
    for (char ch : body) {
        s = static_cast<uint8_t>(s * 73 + 5);
        out += static_cast<char>(static_cast<uint8_t>(ch) ^ s);
    }
    out += '\0';
    return out;
}

TEST(LinkPacket, UnknownTagReadsAsNoneAndConsumesNothing) {
    // Tag 9 as the last byte of a reply: kind none.
    Link::QueryReply reply(Frame(3, 2, std::string("\x01k\x09", 3)));
    EXPECT_EQ(reply.key, "k");
    EXPECT_EQ(reply.value.kind, ValueKind::None);
    // A byte after that tag is left over.
    EXPECT_THROW(Link::QueryReply(Frame(3, 2, std::string("\x01k\x09\x00", 4))), Packet::ExtraData);
    // In a parameter change the byte after an unknown tag is read as the flag.
    Link::SetParam set(Frame(3, 3, std::string("\x01k\x06\x02", 4)));
    EXPECT_EQ(set.value.kind, ValueKind::None);
    EXPECT_TRUE(set.flag);
}

TEST(LinkPacket, DecodingErrors) {
    struct Bad {
        const char* name;
        std::string bytes;
        int error;  // 0 end of data, 1 extra data, 2 unsupported version
    };
    // Frame writes header versions 5 and 4 for the first two, which the link rejects; the others
    // are version 3 bodies cut short, such as a string length of 5 over three bytes, a string tag
    // whose count of 9 runs past the end, an integer tag with two of its four bytes, or a change
    // with no flag byte, and one body with a byte left over.
    const std::vector<Bad> cases = {
        {"room packet version", Frame(5, 1, std::string("\x00", 1)), 2},
        {"version 4", Frame(4, 8, std::string("\0\0\0\1", 4)), 2},
        {"empty", "", 0},
        {"header only, seed taken from the type", std::string("\x03\x01", 2), 0},
        {"short version", Frame(3, 8, std::string("\0\0\1", 3)), 0},
        {"string past the end", Frame(3, 1, std::string("\x05" "abc", 4)), 0},
        {"huge string count", Frame(3, 1, std::string("\x8f\xff\xff\xff\x7f", 5)), 0},
        {"string value past the end", Frame(3, 2, std::string("\x00\x02\x09", 3)), 0},
        {"integer value short", Frame(3, 2, std::string("\x00\x01\x00\x00", 4)), 0},
        {"flag missing", Frame(3, 3, std::string("\x00\x00", 2)), 0},
        {"extra byte", Frame(3, 8, std::string("\0\0\0\1\0", 5)), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // PeekType sits inside the try, so the empty and header-only inputs may throw from it
            // or from the constructor; types other than 1 to 3 decode as a Version.
            const uint8_t type = Link::LinkPacket::PeekType(c.bytes, false);
            if (type == 1) Link::Query q(c.bytes);
            else if (type == 2) Link::QueryReply r(c.bytes);
            else if (type == 3) Link::SetParam s(c.bytes);
            else Link::Version v(c.bytes);
            // Reached only when decoding threw nothing, which every case here counts as a failure.
            ADD_FAILURE() << "decoded";
        } catch (const Packet::EndOfData&) {
            EXPECT_EQ(c.error, 0);
        } catch (const Packet::ExtraData&) {
            EXPECT_EQ(c.error, 1);
        } catch (const Packet::UnsupportedVersion&) {
            EXPECT_EQ(c.error, 2);
        }
    }
}

// The float block no message carries: two floats, a count, the listed floats.
class FloatBlockCarrier : public Link::LinkPacket {
public:
    // Type 0x40 and seed 0, so its bytes can be compared with Frame's.
    FloatBlockCarrier() : LinkPacket(0x40) { UseSeed(0); }
    explicit FloatBlockCarrier(std::string bytes) : LinkPacket(std::move(bytes)) { Decode(); }
    // Encodes in the order Decode reads: header and version check, then the block; Finalise ends
    // the message, and the bytes are returned by reference.
    const std::string& Encode(bool prefixed) override {
        BeginEncode(prefixed);
        RequireVersion(kVersion);
        WriteFloatBlock(block);
        return Finalise();
    }
    void Decode() override {
        ReadHeader();
        RequireVersion(kVersion);
        block = ReadFloatBlock();
        // A byte left after the block makes decoding fail in CheckFullyRead.
        CheckFullyRead();
    }
    FloatBlock block;
};

TEST(LinkPacket, FloatBlock) {
    FloatBlockCarrier out;
    // Two floats and a list of two; the hex below is the expected body before scrambling.
    out.block = {1.0f, -2.0f, {0.5f, 3.0f}};
    const std::string bytes = out.Encode(false);
    const auto body = zeltest::FromHex("3f800000c0000000023f00000040400000");
    EXPECT_EQ(Hex(bytes), Hex(Frame(3, 0x40, std::string(body.begin(), body.end()))));
    FloatBlockCarrier in(bytes);
    EXPECT_EQ(in.block.first, 1.0f);
    EXPECT_EQ(in.block.second, -2.0f);
    EXPECT_EQ(in.block.list, (std::vector<float>{0.5f, 3.0f}));

    FloatBlockCarrier empty;
    const std::string emptyBytes = empty.Encode(false);
    // 12 bytes: the version and type header of 2, two 4-byte floats and a one-byte count making 9,
    // then the seed byte.
    EXPECT_EQ(emptyBytes.size(), 2u + 9u + 1u);
    EXPECT_TRUE(FloatBlockCarrier(emptyBytes).block.list.empty());
    // A count that the bytes cannot hold.
    EXPECT_THROW(FloatBlockCarrier(Frame(3, 0x40, std::string(8, '\0') + "\x8f\xff\xff\xff\x7f")), Packet::EndOfData);
}

}  // namespace
