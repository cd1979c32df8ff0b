// Random, cut and damaged datagrams through every decoder: each must end in a decoded message or in one of
// the decoding exceptions, never in a crash, a leak or another exception (the sanitizer build checks the
// first two).
#include "foundation/byte_buffer.h"
#include "protocol/audio_mono.h"
#include "protocol/audio_packet.h"
#include "protocol/audio_pos.h"
#include "protocol/base64url.h"
#include "protocol/capsule.h"
#include "protocol/client_info.h"
#include "protocol/complaint_request.h"
#include "protocol/interserver_audio.h"
#include "protocol/nat.h"
#include "protocol/nat_reply.h"
#include "protocol/no_audio.h"
#include "protocol/ping.h"
#include "protocol/redirect.h"
#include "protocol/redirect_query.h"
#include "protocol/redirect_response.h"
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

#include "tests/protocol/audio_packet_check.h"
#include "tests/protocol/fake_codec.h"
#include "tests/protocol/sample_token.h"
#include "tests/protocol/wire_model.h"

namespace {

// Each decoder gets this many mutated inputs, and the final check needs more than a tenth of them
// to fail.
constexpr int kRounds = 100000;

// The packet base's errors, and those of the audio payload (its codec round trip is part of the decoding).
const std::set<std::string> kDecodingErrors = {"End of data", "Extra data",  "Unsupported version", "General Exception",
                                               "Invalid field", "No data", "No codec", "Wrong codec"};

// One entry per message class; its index in the list Decoders returns is the test parameter.
struct Decoder {
    const char* name;
    std::function<void(const std::string&)> decode;  // decodes, then renders and re-encodes what it got
    std::string sample;                             // the plain bytes (header and fields) of a valid message
    // Whether the class scrambles. Mutate scrambles the inputs of such classes, and the sample
    // check adds a seed to their sample.
    bool scrambled;
};

// What the engine does with a received payload: decode it with a codec of the id it names (or of another
// one), then normalise it. Codecs of other rates run the rate conversion too.
void ExercisePayload(AudioPayload& payload) {
    // Both the codec id and the rate come from fields of the received payload. An id divisible by
    // 3 is replaced by 21 and any other is kept, so the payload's own id and other ids both reach
    // decoding. Flags modulo 3 picks the rate; for example, flags 2 gives 8000.
    constexpr uint32_t kRates[] = {16000, 32000, 8000};
    wiretest::FakeCodec codec(payload.codec_id % 3 == 0 ? 21 : payload.codec_id, kRates[payload.flags % 3]);
    payload.codec = &codec;
    payload.EnsureDecoded();
    payload.ApplyGain(1.0f);
    uint32_t count = 0;
    (void)payload.GetSamples(count, true);
    // The codec lives in this stack frame, so the payload's pointer to it is cleared before
    // returning rather than left dangling.
    payload.codec = nullptr;
}

template <typename S>
void ExerciseStreams(std::vector<S>& streams) {
    for (S& stream : streams) {
        if (stream.second_payload) ExercisePayload(*stream.second_payload);
        ExercisePayload(stream.payload);
    }
}

// The plain bytes (header and fields) of a sample message, and whether its class scrambles.
template <typename P>
std::pair<std::string, bool> PlainSample(P& sample) {
    // Encoding the same message with seeds 0 and 1 tells the classes apart: an unscrambled class
    // gives identical bytes both times.
    sample.UseSeed(0);
    std::string plain = sample.Encode(false);
    sample.UseSeed(1);
    if (sample.Encode(false) == plain) return {plain, false};
    // Otherwise the seed-0 encoding is taken apart. Its seed byte is dropped, it is scrambled
    // again with seed 0 to undo the stream, and then the seed byte that scrambling appended is
    // dropped too. The sample is left set to seed 1.
    plain.pop_back();
    plain = wiremodel::Scrambled(plain, 0);  // scrambling is its own inverse over the same stream
    plain.pop_back();
    return {plain, true};
}

// A decoder that builds the message, renders and re-encodes it, then runs exercise on it.
template <typename P>
Decoder PacketDecoder(const char* name, P sample, std::function<void(P&)> exercise = nullptr) {
    const auto [plain, scrambled] = PlainSample(sample);
    return {name,
            [exercise](const std::string& bytes) {
                // Constructing the packet decodes it, and ToString and Encode then run the
                // renderer and encoder over whatever was decoded. The exercise runs between them,
                // so the encoder also sees the state the exercise leaves.
                P packet(bytes);
                (void)packet.ToString();
                if (exercise) exercise(packet);
                (void)packet.Encode(false);
            },
            plain, scrambled};
}

// The engine builds these from a capsule's inner bytes.
void DecodeInner(const Packet::Capsule& capsule) {
    // Only the inner types listed are decoded further, grouped by the class that reads them, and
    // any other type is left alone. 0x19, 0x1A and 0x1F are the type bytes the Ping, PingReply and
    // NatReply tests use.
    switch (capsule.InnerType()) {
        case 0x00:
        case 0x04: {
            Packet::Audio audio(capsule.inner);
            ExercisePayload(audio.payload);
            break;
        }
        case 0x03:
        case 0x34:
        case 0x35: {
            Packet::AudioPos pos(capsule.inner);
            ExerciseStreams(pos.streams);
            break;
        }
        case 0x05:
        case 0x36:
        case 0x37: {
            Packet::AudioMono mono(capsule.inner);
            ExerciseStreams(mono.streams);
            break;
        }
        case 0x19:
            (void)Packet::Ping(capsule.inner).Summary();
            break;
        case 0x1A:
            (void)Packet::PingReply(capsule.inner).Summary();
            break;
        case 0x1F:
            (void)Packet::NatReply(capsule.inner).Summary();
            break;
        default:
            break;
    }
}

std::vector<Decoder> AudioServerDecoders() {
    // Fills the fields shared by the three audio classes, so the same values appear in each
    // sample.
    const auto audioSample = [](auto& audio) {
        audio.TalkingVolume = 9;
        audio.talking_set = {1, 4};
        audio.seq_no = 300;
        audio.using_talking_flags = true;
        audio.dictionary_sequence = 200;
        wiretest::FillFiveBytes(audio.payload);
        audio.payload.gain = 300;
        audio.payload.flags = 2;
    };
    Packet::Audio audio;
    audioSample(audio);
    Packet::TestAudio testAudio;
    audioSample(testAudio);
    Packet::DummyAudio dummyAudio;
    audioSample(dummyAudio);
    Packet::NoAudio noAudio;
    noAudio.talking_set = {3, 5};
    noAudio.using_talking_flags = true;

    const auto streamSample = [](auto& packet) {
        packet.seq_no = 7;
        for (int i = 0; i < 2; ++i) {
            auto& stream = packet.streams.emplace_back();
            stream.channel = static_cast<uint8_t>(i);
            wiretest::FillFiveBytes(stream.payload);
        }
        // Only the second stream has a second payload, so the sample holds both stream shapes,
        // along with one talker and one dictionary change.
        packet.streams[1].second_payload = std::make_unique<AudioPayload>();
        wiretest::FillFiveBytes(*packet.streams[1].second_payload);
        packet.talkers.emplace_back().talker = 0x81;
        packet.dict_changes.emplace_back().long_id = 300;
        packet.dictseq = 4;
    };
    Packet::AudioPos pos;
    streamSample(pos);
    pos.CliAng = 90;
    pos.streams[0].ChanAng = 361;
    Packet::AudioMono mono;
    streamSample(mono);
    Packet::InterserverAudio bundle;
    for (int i = 0; i < 2; ++i) {
        Packet::InterserverAudio::Avatar& avatar = bundle.avatars.emplace_back();
        avatar.talking_set = {2};
        wiretest::FillFiveBytes(avatar.payload);
    }

    Packet::Nat nat;
    nat.Name = "name";
    nat.Rate = 16000;
    Packet::NatReply natReply;
    natReply.ASName = "as";
    natReply.GsName = "gs";
    Packet::ClientInfo clientInfo;
    clientInfo.voice_font = 3;
    Packet::Ping ping;
    ping.timestamp = 77;
    Packet::PingReply pingReply;
    pingReply.timestamp = 77;
    Packet::Redirect redirect;
    redirect.ip = IPv4Address(10, 0, 0, 1);
    redirect.audio_port = 5001;
    Packet::RedirectQuery query;
    query.port = 80;
    Packet::RedirectResponse response;
    response.redirect = redirect;
    Packet::Capsule capsule;
    // The capsule wraps the AudioPos sample, so DecodeInner follows it into that decoder.
    capsule.SetPlayerId(7);
    capsule.Wrap(pos);

    const auto exerciseAudio = [](auto& packet) { ExercisePayload(packet.payload); };
    return {
        PacketDecoder<Packet::Audio>("Audio", std::move(audio), exerciseAudio),
        PacketDecoder<Packet::TestAudio>("TestAudio", std::move(testAudio), exerciseAudio),
        PacketDecoder<Packet::DummyAudio>("DummyAudio", std::move(dummyAudio), exerciseAudio),
        PacketDecoder("NoAudio", noAudio),
        PacketDecoder<Packet::AudioPos>("AudioPos", std::move(pos),
                                        [](Packet::AudioPos& p) {
                                            ExerciseStreams(p.streams);
                                            float x = 0;
                                            float y = 0;
                                            // RelativeDirection runs for each decoded stream with
                                            // its outputs discarded, only so that its code meets
                                            // fuzzed values.
                                            for (const auto& stream : p.streams) RelativeDirection(p, stream, &x, &y);
                                        }),
        PacketDecoder<Packet::AudioMono>("AudioMono", std::move(mono),
                                         [](Packet::AudioMono& p) { ExerciseStreams(p.streams); }),
        PacketDecoder<Packet::InterserverAudio>("InterserverAudio", std::move(bundle),
                                                [](Packet::InterserverAudio& p) {
                                                    for (auto& avatar : p.avatars) ExercisePayload(avatar.payload);
                                                }),
        PacketDecoder("Nat", nat),
        PacketDecoder("NatReply", natReply),
        PacketDecoder("ClientInfo", clientInfo),
        PacketDecoder("Ping", ping),
        PacketDecoder("PingReply", pingReply),
        PacketDecoder("Redirect", redirect),
        PacketDecoder("RedirectQuery", query),
        PacketDecoder("RedirectResponse", response),
        PacketDecoder<Packet::Capsule>("Capsule", capsule, DecodeInner),
    };
}

// Rebuilt on every call. The suite, its name generator and each test all call it, and the
// parameter only indexes the list, so the entries must come back in the same order each time.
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
    // The token decoder is given every decode flag. Checksum, printing, XML and serialisation then
    // run over the result, and the checksum's answer is ignored.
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
    // The text form's sample is the serialised token in URL-safe base64, built by a lambda called
    // on the spot, so the reference capture of token is used only during that call.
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
    // The GUID sample is the token's own GUID, serialised.
    decoders.push_back({"RoomGuid", [](const std::string& bytes) { RoomGuid().Deserialise(bytes); },
                        token.guid.Serialise(), false});
    // The audio-server decoders follow the room ones in a fixed order, which keeps indices stable.
    for (Decoder& decoder : AudioServerDecoders()) decoders.push_back(std::move(decoder));
    return decoders;
}

// One fuzz input: random bytes, a cut, damaged or lengthened valid message, scrambled when the decoder
// expects it.
std::string Mutate(const Decoder& decoder, std::mt19937& random) {
    // below(n) draws from 0 to n-1, and gives 0 when n is 0 so that the modulo never divides by
    // zero.
    const auto below = [&](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };
    std::string bytes;
    // Four strategies, each chosen about a quarter of the time.
    switch (random() % 4) {
        case 0:
            // Up to 47 random bytes. For a scrambled class with more than two of them, half the
            // time the first becomes 0x05, the version byte the tested messages carry, so some
            // random inputs get past the version check.
            for (size_t n = below(48); n > 0; --n) bytes.push_back(static_cast<char>(random()));
            if (decoder.scrambled && bytes.size() > 2 && random() % 2) bytes[0] = 0x05;
            break;
        case 1:
            // A prefix of the sample, anywhere from empty to whole.
            bytes = decoder.sample.substr(0, below(decoder.sample.size() + 1));
            break;
        case 2:
            bytes = decoder.sample;
            // One to three bytes of the sample are overwritten at random places, which may repeat.
            for (size_t n = 1 + below(3); n > 0; --n) bytes[below(bytes.size())] = static_cast<char>(random());
            break;
        default:
            bytes = decoder.sample;
            // A run of one to six copies of one random byte is inserted anywhere, including at the
            // end.
            bytes.insert(below(bytes.size() + 1), std::string(1 + below(6), static_cast<char>(random())));
            break;
    }
    // Scrambled classes get a random seed seven times in eight. The eighth time leaves the bytes
    // as they are, so the decoder also meets input without the seed it expects. Empty inputs are
    // never scrambled.
    if (decoder.scrambled && !bytes.empty() && random() % 8) {
        bytes = wiremodel::Scrambled(bytes, static_cast<int>(random() % 256));
    }
    return bytes;
}

class DecodeFuzz : public ::testing::TestWithParam<size_t> {};

TEST_P(DecodeFuzz, EndsOnlyInDecodingExceptions) {
    const Decoder decoder = Decoders().at(GetParam());
    // Each decoder gets its own fixed seed, so any failing round can be reproduced.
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
    // More than a tenth of the rounds, 10000 of 100000, must end in a decoding exception.
    EXPECT_GT(packetErrors + serialiserErrors, kRounds / 10);
    // The three counts are recorded as test properties for the report.
    RecordProperty("decoded", decoded);
    RecordProperty("packet_errors", packetErrors);
    RecordProperty("serialiser_errors", serialiserErrors);
}

// One test per decoder. gtest parameter names may hold only letters, digits and underscores, so
// spaces become underscores; for example, "RoomToken text" becomes RoomToken_text.
INSTANTIATE_TEST_SUITE_P(EveryDecoder, DecodeFuzz, ::testing::Range<size_t>(0, Decoders().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = Decoders().at(info.param).name;
                             for (char& c : name) c = c == ' ' ? '_' : c;
                             return name;
                         });

}  // namespace
