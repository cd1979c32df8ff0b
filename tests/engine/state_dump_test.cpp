// The engine's state dump as a golden text on a stepped clock, its varying lines, and the audio logs it
// collects.
#include "tests/engine/engine_rig.h"
#include "tests/engine/scripted_devices.h"

#include "audio/files/audio_log_recorder.h"
#include "foundation/memory_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

// The engine id 0x1234 is 4660 in decimal, the number that appears in the dump and log file names.
struct DumpRig {
    platform::ManualClock clock;
    platform::ScopedClockSource useClock{clock};
    std::shared_ptr<Logger> logger = std::make_shared<Logger>(CRITICAL, nullptr, false, nullptr, nullptr, true);
    std::unique_ptr<NetworkSocket> socket;
    FakeLanes lanes;
    std::unique_ptr<WendEngine> engine;

    explicit DumpRig(bool withSocket = false) {
        clock.SetUnixTime(1000000);  // 1970-01-12 13:46:40 UTC; local time is never used
        // Packet counter ages are measured on this tick clock, separately from the unix time used
        // for names.
        clock.SetTickMs(100000);
        // Without a socket the engine is configured with null and the dump leaves out the socket
        // line.
        if (withSocket) socket = NetworkSocket::Create(logger.get(), 0);
        engine = WendEngine::Create(0x1234, logger, &lanes);
        engine->Configure(socket.get());
    }

    // Copies the dump's bytes into a string and can also return the file name DumpState chose.
    std::string Dump(std::string* name = nullptr) {
        std::unique_ptr<MemoryFile> file = engine->DumpState();
        if (name) *name = file->GetName();
        return std::string(reinterpret_cast<const char*>(file->GetData()), file->GetSize());
    }
};

// The expected text uses the same %p formatting as the dump, so it matches however the platform
// prints a pointer, null included.
std::string Pointer(const void* p) {
    char text[40];
    snprintf(text, sizeof text, "%p", p);
    return text;
}

// The line of the dump that starts with the prefix, without its line end.
std::string LineStarting(const std::string& dump, const std::string& prefix) {
    const size_t at = dump.find(prefix);
    if (at == std::string::npos) return {};
    // If no line end follows, find gives npos and substr takes the rest of the dump.
    return dump.substr(at, dump.find("\r\n", at) - at);
}

TEST(StateDump, GoldenTextWithCrLfLineEnds) {
    DumpRig rig;
    rig.engine->SetServer(IPv4Address(10, 1, 2, 3), 7000);
    rig.engine->SetName("Ann");
    rig.engine->SetID(42, 0);
    rig.engine->SetLocalPort(5000);
    WendEngine& e = *rig.engine;
    e.Lanes().AddOutput(1, HostedOutputLane());
    e.Lanes().SetDefaultOutput(1);
    // These two counters are stamped at tick 100000; after 3000 ms in all they print "last 3000 ms
    // ago".
    e.Link().Count(PacketCounters::OUT_PING, 4);
    e.Link().Count(PacketCounters::OUT_NAT);
    rig.clock.AdvanceMs(1000);
    // Stamped 1000 ms later, so 2000 ms ago at the dump.
    e.Link().Count(PacketCounters::IN_PINGREPLY, 3);
    e.Link().Count(PacketCounters::IN_AUDIOP, 8);
    rig.clock.AdvanceMs(500);
    // Stamped after 1500 ms, so 1500 ms ago at the dump.
    e.Link().Count(PacketCounters::LOSS_AUDIO, 2);
    e.Link().Count(PacketCounters::OUT_OF_ORDER_AUDIO);
    rig.clock.AdvanceMs(1500);
    // The speaker test on lane 1 shows as 0/0/1 in the test line.
    ASSERT_TRUE(rig.engine->StartSpeakerTest(1, 0, nullptr, nullptr));

    std::string name;
    const std::string dump = rig.Dump(&name);
    // The name is built from unix time 1000000 plus the 3 s advanced, and the id 4660.
    EXPECT_EQ(name, "1970-01-12_13-46-43_4660_ICEClient.txt");
    // The loss lines trace as: 4 pings out and 3 replies leave 1 lost, 25.00%; 2 lost audio
    // against 8 received is 25.00%; 1 out of order against 8 is 12.50%.
    const std::string expected =
        "Start client state dump (time = 1000003):\r\n"
        "=============================\r\n"
        "CE version: 1-4-0\r\n"
        "CE config:\r\n"
        "\tserver:   10.1.2.3:7000\r\n"
        "\toldserver:0.0.0.0:0\r\n"
        "\tplayername: Ann, id: 42, localport: 5000\r\n"
        "\tcodec: 21, transmit_rate:16000, alws: 0, PP: 0, lo: 0, silence: 1\r\n"
        "\tpref_chans: 0x39\r\n"
        "\tnat_interval: 5, nat_count: 3, ping_interval: 2, ping_count: 3\r\n"
        "\tencapsulating: 0\r\n"
        "\tcallbacks: capsule: " + Pointer(nullptr) + "\r\n"
        "\tlogger: " + Pointer(rig.logger.get()) + ", audiologging 0\r\n"
        "\r\n"
        "CE states:\r\n"
        "\trunning: 0\r\n"
        "\tas_connected: 0, gs_connected:0, as name: '', gs name: ''\r\n"
        "\ttalking into: 0 , in silence: 1, in test (micrec/mic/spk): 0/0/1\r\n"
        "\tclient side rotation: yaw -1 pitch -1 roll -1 rspeed 0.0000, npspeed 0.0000\r\n"
        "\tmin_buffer_size = 2 (jitter consistently less than 90 ms in the last 38 sec)\r\n"
        "\trcd: 0 \r\n"
        "\tpcd: 3  0  0  0 \r\n"
        "\r\n"
        "CE Stats:\r\n"
        "\tping:0\r\n"
        "\tnetin:0\r\n"
        "\tnetout:0\r\n"
        "\tseq (in-out): 0-0\r\n"
        "\tpacket counters:\r\n"
        "\t\tout ping:  4 (last 3000 ms ago)\r\n"
        "\t\tout pingreply: 0 (last 0 ms ago)\r\n"
        "\t\tout nat:   1 (last 3000 ms ago)\r\n"
        "\t\tout audio: 0 (last 0 ms ago)\r\n"
        "\t\tout taudio:0 (last 0 ms ago)\r\n"
        "\t\tin ping:   0 (last 0 ms ago)\r\n"
        "\t\tin pingreply:  3 (last 2000 ms ago)\r\n"
        "\t\tin natreply:   0 (last 0 ms ago)\r\n"
        "\t\tin audio:  0 (last 0 ms ago)\r\n"
        "\t\tin audiop: 8 (last 2000 ms ago)\r\n"
        "\t\tin audiom: 0 (last 0 ms ago)\r\n"
        "\t\tin taudio: 0 (last 0 ms ago)\r\n"
        "\t\tin redir:  0 (last 0 ms ago)\r\n"
        "\t\trejected audiom:  0 (last 0 ms ago)\r\n"
        "\t\trejected audiop:  0 (last 0 ms ago)\r\n"
        "\t\trejected unknown:  0 (last 0 ms ago)\r\n"
        "\t\tloss (ping) :  1 (25.00%)\r\n"
        "\t\tloss (audio):  2 (25.00%) (last 1500 ms ago)\r\n"
        "\t\tout of order (audio):  1 (12.50%) (last 1500 ms ago)\r\n"
        "\r\n"
        "Lanes in use:\r\n"
        "\tOutput lane 1: \t - channels: 1, volume: 1.0000, muted: 0\r\n"
        "\t - render type: unknown; room mode: Normal\r\n"
        "\t - forwarding: (empty)\r\n";
    // The whole text is compared, so any change of layout or of the CRLF line ends fails here.
    EXPECT_EQ(dump, expected);
}

TEST(StateDump, MinBufferSizeLineFollowsTheJitterIndex) {
    struct Case {
        uint32_t index;
        const char* line;
    };
    // In these cases the jitter figure rises 60 ms per depth step (2 gives 90, 3 gives 150, 7
    // gives 390) and the window doubles from 38 to 76 s at depth 7; depth 8 switches to at least
    // once above the depth-7 figure.
    const Case cases[] = {
        {2, "\tmin_buffer_size = 2 (jitter consistently less than 90 ms in the last 38 sec)"},
        {3, "\tmin_buffer_size = 3 (jitter consistently less than 150 ms in the last 38 sec)"},
        {7, "\tmin_buffer_size = 7 (jitter consistently less than 390 ms in the last 76 sec)"},
        {8, "\tmin_buffer_size = 8 (jitter at least once above 390 ms in the last 76 sec)"},
    };
    // One rig is reused, since SetDepth changes only this line between dumps.
    DumpRig rig;
    for (const Case& c : cases) {
        rig.engine->Jitter().SetDepth(c.index);
        EXPECT_EQ(LineStarting(rig.Dump(), "\tmin_buffer_size"), c.line);
    }
}

TEST(StateDump, SocketTestsAndPingLoss) {
    DumpRig rig(true);
    MemoryFile socketLine;
    // The socket writes its own line, which the dump must place between the running and
    // as_connected lines.
    rig.socket->Dump(&socketLine);
    const std::string socketText(reinterpret_cast<const char*>(socketLine.GetData()), socketLine.GetSize());
    // rfind from position 0 checks that the text starts with the prefix.
    ASSERT_EQ(socketText.rfind("\tsocket: ", 0), 0u);
    EXPECT_NE(rig.Dump().find("\trunning: 0\r\n" + socketText + "\tas_connected"), std::string::npos);
    // Without a socket the line is absent.
    EXPECT_EQ(DumpRig().Dump().find("\tsocket:"), std::string::npos);

    // Before any ping the loss is 0 of 0.
    EXPECT_EQ(LineStarting(rig.Dump(), "\t\tloss (ping)"), "\t\tloss (ping) :  0 (0.00%)");

    // Input lane 3 is added without a device; recording on it shows 1/0/0, and starting playback
    // to output 1 shows 0/1/0, so recording is no longer reported.
    rig.engine->Lanes().AddInput(3, nullptr);
    ASSERT_TRUE(rig.engine->StartMicTestRecord(3));
    EXPECT_NE(rig.Dump().find("in test (micrec/mic/spk): 1/0/0"), std::string::npos);
    rig.engine->Lanes().AddOutput(1, HostedOutputLane());
    ASSERT_EQ(rig.engine->StartMicTestPlay(3, 1, 0, nullptr, nullptr), ENGINE_OK);
    EXPECT_NE(rig.Dump().find("in test (micrec/mic/spk): 0/1/0"), std::string::npos);
}

// Sets a time zone nine hours east of UTC for its scope.
class EastZone {
public:
    // Saves TZ if it was set, then sets a POSIX zone nine hours east (POSIX writes eastern offsets
    // as negative) and applies it with tzset.
    EastZone() {
        if (const char* tz = getenv("TZ")) saved_ = tz;
        setenv("TZ", "ZZZ-9", 1);
        tzset();
    }
    // Puts back the saved zone, or unsets TZ if there was none, so later tests see the original
    // local time.
    ~EastZone() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Empty when TZ was unset before the constructor ran.
    std::optional<std::string> saved_;
};

TEST(StateDump, AgesAreWideAndDumpsCountInUtc) {
    EastZone zone;
    DumpRig rig;
    // Stamped at tick 100000, so the age below is exactly the 3000000 ms advanced.
    rig.engine->Link().Count(PacketCounters::IN_REDIR);
    // 50 minutes: beyond what 32-bit microseconds can hold.
    rig.clock.AdvanceMs(3000000);
    const std::string dump = rig.Dump();
    // The age prints whole, not wrapped.
    EXPECT_EQ(LineStarting(dump, "\t\tin redir:"), "\t\tin redir:  1 (last 3000000 ms ago)");
    EXPECT_EQ(LineStarting(dump, "Start client state dump"), "Start client state dump (time = 1003000):");
    std::string name;
    rig.Dump(&name);
    // The name comes from unix time 1003000 in UTC, not shifted nine hours by the zone set above.
    EXPECT_EQ(name, "1970-01-12_14-36-40_4660_ICEClient.txt");
}

std::string Text(MemoryFile& file) { return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize()); }

TEST(StateDump, DevicesThenEveryLaneInLaneIdOrder) {
    platform::ManualClock clock;
    platform::ScopedClockSource useClock{clock};
    auto logger = std::make_shared<Logger>(CRITICAL, nullptr, false, nullptr, nullptr, true);
    // The scripted manager serves as the device services: two speakers and one mic that share one
    // script.
    scripted::Manager manager;
    scripted::Services services{manager};
    auto script = std::make_shared<scripted::Script>();
    const uint32_t speaker = manager.AddSpeaker("Speaker", script);
    const uint32_t headset = manager.AddSpeaker("Headset", script);
    const uint32_t mic = manager.AddMic("Mic", script);
    auto engine = WendEngine::Create(0x1234, logger, &manager);
    engine->Configure(nullptr);
    uint32_t first = 0, second = 0, input = 0;
    ASSERT_EQ(engine->SetupOutputLane(speaker, 0, 2, &first), ENGINE_OK);
    ASSERT_EQ(engine->SetupOutputLane(headset, 0, 9, &second), ENGINE_OK);
    ASSERT_EQ(engine->AddInputLane(mic, 0, &input), ENGINE_OK);
    // The dump lists output lanes by lane id, so the expected text puts first before second.
    ASSERT_LT(first, second);
    engine->SetVolume(first, 0.5f);
    engine->SetMute(first, true);
    engine->SetRoomMode(first, 2);
    engine->SetPauseSendAudio(input, true);
    // Forwarding flags print as yes or no, each followed by a space.
    engine->Lanes().Outputs().at(first).forwarding = {true, false};

    MemoryFile devices, inputLane, firstStatus, secondStatus;
    manager.DumpDevices(&devices);
    manager.DumpInputLane(mic, &inputLane);
    manager.FindOutputLane(first)->device->PrintStatus(firstStatus);
    manager.FindOutputLane(second)->device->PrintStatus(secondStatus);
    ASSERT_NE(Text(inputLane), "");
    ASSERT_NE(Text(firstStatus), "");
    // Built from the manager's own dumps, so only the engine's layout and the lane settings are
    // checked.
    const std::string expected = Text(devices) +
                                 "\r\n"
                                 "Lanes in use:\r\n" +
                                 Text(inputLane) +
                                 "\t - pause_send_audio: 1\r\n"
                                 "\tOutput lane " + std::to_string(first) + ": " + Text(firstStatus) +
                                 "\t - channels: 5, volume: 0.5000, muted: 1\r\n"
                                 "\t - render type: 5.1; room mode: Small room\r\n"
                                 "\t - forwarding: yes no  \r\n"
                                 "\tOutput lane " + std::to_string(second) + ": " + Text(secondStatus) +
                                 "\t - channels: 2, volume: 1.0000, muted: 0\r\n"
                                 "\t - render type: unknown; room mode: Normal\r\n"
                                 "\t - forwarding: (empty)\r\n";
    const std::unique_ptr<MemoryFile> file = engine->DumpState();
    const std::string dump = Text(*file);
    // The dump is compared from the device section to its end.
    const size_t at = dump.find("\r\nInput devices:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(dump.substr(at), expected);
    // The device text must start exactly where the first "Input devices:" heading is.
    EXPECT_EQ(dump.find("\r\nInput devices:"), dump.find(Text(devices)));
}

TEST(AudioLogs, CollectsTheOwnersAndItsInputLanesRecorders) {
    DumpRig rig;
    rig.engine->Lanes().AddInput(71, nullptr);
    // Recorders are matched by id: the owner's 0x1234 and input lane 71 are collected, lane 72
    // (never added) and 0x9999 are not, with the owner's log first.
    AudioLogRecorder owner(0x1234, "out", 1);
    AudioLogRecorder lane(71, "mic", 1);
    AudioLogRecorder other(72, "mic", 1);
    AudioLogRecorder someoneElse(0x9999, "out", 1);
    std::vector<std::unique_ptr<MemoryFile>> logs;
    // The same vector is filled and returned by reference.
    EXPECT_EQ(&rig.engine->CollectAudioLogs(logs), &logs);
    ASSERT_EQ(logs.size(), 2u);
    const std::string first = logs[0]->GetName();
    const std::string second = logs[1]->GetName();
    EXPECT_NE(first.find("_4660_out"), std::string::npos) << first;
    EXPECT_NE(second.find("_71_mic"), std::string::npos) << second;
}

}  // namespace
