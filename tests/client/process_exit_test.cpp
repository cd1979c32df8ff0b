// The process as the library leaves it: nothing running before initialisation, and an exit without
// ZEL_Shutdown, with client engines ticking, that ends the library's threads before the static objects
// they use are destroyed. Each case runs in a child process that ends through exit().

#include "client/result_codes.h"
#include "client/zel_client.h"
#include "engine/client_facade.h"
#include "engine/ice_client.h"
#include "platform/virtual_sound_card.h"
#include "tests/audio/fake/au_file_fixtures.h"
#include "tests/support/external_tool.h"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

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

}  // namespace
