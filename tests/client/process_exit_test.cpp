// The process as the library leaves it: nothing running before initialisation, and an exit without
// ZEL_Shutdown, with client engines ticking, that ends the library's threads before the static objects
// they use are destroyed. Each case runs in a child process that ends through exit().

#include "client/result_codes.h"
#include "client/zel.h"
#include "client/zel_client.h"
#include "engine/client_facade.h"
#include "engine/ice_client.h"
#include "platform/virtual_sound_card.h"
#include "tests/audio/fake/au_file_fixtures.h"
#include "tests/support/external_tool.h"
#include "tests/support/watchdog.h"
#include "tools/loopback/loopback_peers.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Threads of this process, and its open sockets.
int CountEntries(const char* folder, const std::string& linkPrefix = {}) {
    DIR* dir = opendir(folder);
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (linkPrefix.empty()) {
            ++count;
            continue;
        }
        char target[256];
        const std::string path = std::string(folder) + "/" + entry->d_name;
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, size_t(n)).rfind(linkPrefix, 0) == 0) ++count;
    }
    closedir(dir);
    return count;
}

// Runs the child's body; a failed check ends the child with the check's number.
#define CHILD_CHECK(condition, code) \
    do {                             \
        if (!(condition)) std::_Exit(code); \
    } while (0)

// The child: two client engines ticking on file devices when the process ends through exit().
[[noreturn]] void ExitWithTickingEngines(const std::string& in, const std::string (&outs)[2]) {
    // Loading the library started no thread and opened no socket.
    CHILD_CHECK(CountEntries("/proc/self/task") == 1, 2);
    CHILD_CHECK(CountEntries("/proc/self/fd", "socket:") == 0, 3);
    // Fake devices can be defined before initialisation.
    DeviceGUID input{}, outputs[2]{};
    CHILD_CHECK(ICEClient_CreateFakeFileInputDevice(&input, "Exit in", in.c_str(), 0) == ICE_NO_ERROR, 4);
    for (int i = 0; i < 2; ++i) {
        const std::string name = "Exit out " + std::to_string(i);
        CHILD_CHECK(ICEClient_CreateFakeFileOutputDevice(&outputs[i], name.c_str(), outs[i].c_str(), -1,
                                                         true, 20) == ICE_NO_ERROR,
                    5);
    }
    CHILD_CHECK(GlobalDeviceManager() == nullptr, 6);
    // Registered before the client singleton exists, so it runs after the client's exit-time destructor and
    // before the statics built earlier go: by then the library's threads must have ended.
    std::atexit([] {
        if (CountEntries("/proc/self/task") != 1) std::_Exit(20);
        if (GlobalDeviceManager() != nullptr || GlobalTickManager() != nullptr) std::_Exit(21);
    });

    static platform::VirtualSoundCard card;  // no machine devices
    platform::SetSoundSystem(&card);
    ZEL_client& client = ZEL_client::Instance();
    ZEL_Config config{};
    CHILD_CHECK(client.RunInitialise(&config, "1.3.0") == ZEL_NO_ERROR, 7);
    for (int i = 0; i < 2; ++i) {
        ICEClient* engine = CreateICEClient();
        CHILD_CHECK(engine != nullptr, 8);
        CHILD_CHECK(engine->SetDevice(PATH_INPUT, input, 0, 0) == ICE_NO_ERROR, 9);
        CHILD_CHECK(engine->SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, outputs[i], 0, RENDER_MONO) ==
                        ICE_NO_ERROR,
                    10);
        CHILD_CHECK(engine->Start() == ICE_NO_ERROR, 11);
    }
    ICEClient_StartAutoTicker();
    // The engines tick on the autoticker while the process ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::exit(0);
}

// The child: a game in a room of the loopback peers, talking through a voice font and hearing its own voice
// back from the audio server, ends through exit() without ZEL_Shutdown. Its own exit handler, registered after
// initialisation (as one saving settings would be), runs first and takes a while, with the room still talking:
// what the room's threads read (the voice font's windows, the codec's decoders, the speaker test's clips) must
// outlast it.
[[noreturn]] void ExitWhileARoomTalks(const std::string& mic, const std::string& heard) {
    // Made before the client, so the peers go on answering through the client's teardown.
    static zelpeers::LoopbackPeers peers;
    ZEL_DeviceGUID in{}, out{};
    CHILD_CHECK(ZEL_CreateFakeFileInputDevice(&in, mic.c_str()) == ZEL_NO_ERROR, 2);
    CHILD_CHECK(ZEL_CreateFakeFileOutputDevice(&out, heard.c_str(), -1, 1) == ZEL_NO_ERROR, 3);
    static platform::VirtualSoundCard card;  // no machine devices
    platform::SetSoundSystem(&card);
    ZEL_Config config{};
    config.game_name_short = "ExitTest";
    CHILD_CHECK(ZEL_Initialise(&config, "1.3.0") == ZEL_NO_ERROR, 4);
    std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });

    CHILD_CHECK(ZEL_ConfigureAudioInput(in, 0) == ZEL_NO_ERROR, 5);
    constexpr uint64_t kPlayer = 77;
    uint16_t room = 0;
    CHILD_CHECK(ZEL_JoinRoom(peers.Issue().c_str(), kPlayer, "Ann", 0, &room) == ZEL_NO_ERROR, 6);
    CHILD_CHECK(ZEL_ConfigureRoomAudioOutput(room, out, 0, ZEL_RENDER_HEADPHONE) == ZEL_NO_ERROR, 7);
    CHILD_CHECK(ZEL_SetRoomVoiceFont(room, 2, 1.0f, 1.0f) == ZEL_NO_ERROR, 8);
    // Talking both ways: the lone player's own voice comes back from the audio server and is decoded.
    const auto hearsItself = [&] {
        uint64_t ids[8];
        uint8_t levels[8];
        uint32_t count = 8;
        if (ZEL_GetTalkingFlags(room, ids, levels, &count) != ZEL_NO_ERROR) return false;
        for (uint32_t i = 0; i < count; ++i) {
            if (ids[i] == zelpeers::AudioServerPeer::EchoTalkerId(kPlayer)) return true;
        }
        return false;
    };
    bool heardBack = false;
    for (int i = 0; i < 400 && !heardBack; ++i) {
        heardBack = hearsItself();
        if (!heardBack) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    CHILD_CHECK(heardBack, 9);
    // And the speaker test plays its clips on the same output (for about 10 s).
    CHILD_CHECK(ZEL_StartRoomAudioOutputTest(room, [](ZEL_Error, void*) {}, nullptr) == ZEL_NO_ERROR, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::exit(0);
}

TEST(ProcessExit, WithoutShutdownTheLibraryEndsItsThreadsFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    zeltest::TempDir dir;
    std::vector<float> tone(16000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(0.2f * float(i));
    zeltest::WriteBytes(dir.file("in.au"), zeltest::AuBytes(24, 6, 16000, 1, tone));
    const std::string in = dir.file("in.au");
    const std::string outs[2] = {dir.file("out0.au"), dir.file("out1.au")};

    EXPECT_EXIT(ExitWithTickingEngines(in, outs), ::testing::ExitedWithCode(0), "");
}

TEST(ProcessExit, WithoutShutdownWhileARoomWithAVoiceFontTalks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const zeltest::Watchdog watchdog("an exit while a room talks", std::chrono::seconds(90));
    zeltest::TempDir dir;
    // A voiced sound the voice font shifts: 140 Hz with falling harmonics, in talk spurts of 1.5 s.
    std::vector<float> voice(16000 * 2);
    for (size_t i = 0; i < 24000; ++i) {
        const float phase = 2.0f * 3.1415927f * 140.0f * float(i) / 16000.0f;
        for (int k = 1; k <= 12; ++k) voice[i] += 0.15f * std::sin(float(k) * phase) / float(k);
    }
    zeltest::WriteBytes(dir.file("voice.au"), zeltest::AuBytes(24, 6, 16000, 1, voice));

    EXPECT_EXIT(ExitWhileARoomTalks(dir.file("voice.au"), dir.file("heard.au")), ::testing::ExitedWithCode(0), "");
}

}  // namespace
