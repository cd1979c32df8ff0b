// Random, cut and damaged datagrams through every decoder: each must end in a decoded message or in one of
// the decoding exceptions, never in a crash, a leak or another exception (the sanitizer build checks the
// first two).
#include "foundation/byte_buffer.h"
#include "protocol/base64url.h"
#include "protocol/complaint_request.h"
#include "protocol/room_disconnect.h"
#include "protocol/room_emphasise.h"
#include "protocol/room_info.h"
#include "protocol/room_join.h"
#include "protocol/room_join_reply.h"
#include "protocol/room_leave.h"
#include "protocol/room_mute.h"
#include "protocol/room_ping.h"
#include "protocol/room_position.h"
#include "protocol/room_request.h"
#include "protocol/room_token.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "tests/protocol/sample_token.h"
#include "tests/protocol/wire_model.h"

namespace {

constexpr int kRounds = 100000;

const std::set<std::string> kDecodingErrors = {"End of data", "Extra data", "Unsupported version",
                                               "General Exception"};

struct Decoder {
    const char* name;
    std::function<void(const std::string&)> decode;  // decodes, then renders and re-encodes what it got
    std::string sample;                             // the plain bytes (header and fields) of a valid message
    bool scrambled;
};

template <typename P>
Decoder PacketDecoder(const char* name, P sample) {
    sample.UseSeed(0);
    std::string plain = sample.Encode(false);
    plain.pop_back();
    plain = wiremodel::Scrambled(plain, 0);  // scrambling is its own inverse over the same stream
    plain.pop_back();
    return {name,
            [](const std::string& bytes) {
                P packet(bytes);
                (void)packet.ToString();
                (void)packet.Encode(false);
            },
            plain, true};
}

std::vector<Decoder> Decoders() {
    const RoomToken token = wiretest::SampleToken();
    Packet::RoomRequest request(1);
    request.client_app_version = "app";
    request.client_dll_version = "1.3.0";
    request.token = token;
    Packet::RoomJoin join(1);
    join.token = token;
    join.game_player_id = 99;
    join.player_name = "name";
    Packet::RoomInfo info;
    info.room_server_ip = IPv4Address(10, 1, 2, 3);
    info.room_server_port = 5000;
    Packet::RoomJoinReply reply;
    reply.wend_player_id = 77;
    reply.wend_room_id = 300;
    reply.as_ip = IPv4Address(10, 1, 2, 4);
    Packet::RoomPosition position;
    position.game_player_id = 1234567;
    position.x = -5;
    Packet::RoomMute mute;
    mute.muted_players = {1, 2, 300};
    Packet::RoomEmphasise emphasise;
    emphasise.emphasised_players = {{1, 0.5f}, {70000, 2}};
    Packet::RoomLeave leave;
    leave.game_player_id = 5;
    Packet::RoomPing ping;
    ping.wend_room_id = 300;
    Packet::RoomDisconnect disconnect;
    disconnect.reason = 100;
    Packet::ComplaintRequest complaint(1, true, 2, "a", "bc", "def");

    std::vector<Decoder> decoders = {
        PacketDecoder("RoomRequest", request),     PacketDecoder("RoomInfo", info),
        PacketDecoder("RoomJoin", join),           PacketDecoder("RoomJoinReply", reply),
        PacketDecoder("RoomPosition", position),   PacketDecoder("RoomMute", mute),
        PacketDecoder("RoomEmphasise", emphasise), PacketDecoder("RoomLeave", leave),
        PacketDecoder("RoomPing", ping),           PacketDecoder("RoomDisconnect", disconnect),
        PacketDecoder("ComplaintRequest", complaint),
    };
    decoders.push_back({"RoomToken",
                        [](const std::string& bytes) {
                            RoomToken decoded(RoomToken::kDecodeClient | RoomToken::kDecodeServer |
                                              RoomToken::kDecodeSlot);
                            decoded.Decode(bytes, false);
                            (void)decoded.VerifyChecksum();
                            (void)decoded.Print("");
                            (void)decoded.ToXml(true, true);
                            (void)decoded.Serialise();
                        },
                        token.Serialise(), false});
    decoders.push_back({"RoomToken text",
                        [](const std::string& bytes) {
                            const RoomToken decoded(bytes, 0, true);
                            (void)decoded.ToXml(true, false);
                            (void)decoded.Print("");
                        },
                        [&] {
                            std::string text;
                            Base64UrlEncode(text, token.Serialise());
                            return text;
                        }(),
                        false});
    decoders.push_back({"RoomGuid", [](const std::string& bytes) { RoomGuid().Deserialise(bytes); },
                        token.guid.Serialise(), false});
    return decoders;
}

// One fuzz input: random bytes, a cut, damaged or lengthened valid message, scrambled when the decoder
// expects it.
std::string Mutate(const Decoder& decoder, std::mt19937& random) {
    const auto below = [&](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };
    std::string bytes;
    switch (random() % 4) {
        case 0:
            for (size_t n = below(48); n > 0; --n) bytes.push_back(static_cast<char>(random()));
            if (decoder.scrambled && bytes.size() > 2 && random() % 2) bytes[0] = 0x05;
            break;
        case 1:
            bytes = decoder.sample.substr(0, below(decoder.sample.size() + 1));
            break;
        case 2:
            bytes = decoder.sample;
            for (size_t n = 1 + below(3); n > 0; --n) bytes[below(bytes.size())] = static_cast<char>(random());
            break;
        default:
            bytes = decoder.sample;
            bytes.insert(below(bytes.size() + 1), std::string(1 + below(6), static_cast<char>(random())));
            break;
    }
    if (decoder.scrambled && !bytes.empty() && random() % 8) {
        bytes = wiremodel::Scrambled(bytes, static_cast<int>(random() % 256));
    }
    return bytes;
}

class DecodeFuzz : public ::testing::TestWithParam<size_t> {};

TEST_P(DecodeFuzz, EndsOnlyInDecodingExceptions) {
    const Decoder decoder = Decoders().at(GetParam());
    std::mt19937 random(20240611 + static_cast<unsigned>(GetParam()));

    // The sample itself decodes.
    const std::string sample = decoder.scrambled ? wiremodel::Scrambled(decoder.sample, 9) : decoder.sample;
    EXPECT_NO_THROW(decoder.decode(sample));

    int decoded = 0;
    int packetErrors = 0;
    int serialiserErrors = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string bytes = Mutate(decoder, random);
        try {
            decoder.decode(bytes);
            ++decoded;
        } catch (const Packet::Exception& e) {
            ++packetErrors;
            ASSERT_TRUE(kDecodingErrors.count(e.what)) << e.what;
        } catch (const BB_Exception& e) {
            ++serialiserErrors;
            ASSERT_TRUE(kDecodingErrors.count(e.what)) << e.what;
        } catch (...) {
            FAIL() << "unexpected exception for " << wiremodel::Hex(bytes);
        }
    }
    // The inputs reached both ends of the decoder: some decode, many fail.
    EXPECT_GT(decoded, 0);
    EXPECT_GT(packetErrors + serialiserErrors, kRounds / 10);
    RecordProperty("decoded", decoded);
    RecordProperty("packet_errors", packetErrors);
    RecordProperty("serialiser_errors", serialiserErrors);
}

INSTANTIATE_TEST_SUITE_P(EveryDecoder, DecodeFuzz, ::testing::Range<size_t>(0, Decoders().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = Decoders().at(info.param).name;
                             for (char& c : name) c = c == ' ' ? '_' : c;
                             return name;
                         });

}  // namespace
