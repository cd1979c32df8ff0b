// Two client engines in one process talk through a loopback audio server: the first records speech from an
// AU file and plays into a NULL device, the second records from a NULL device and plays into an AU file.
// The speech must come out of the second engine's file, later by the path's delay and still alike the input.
// Time is a manual clock stepped 10 ms at a time, each step running one pass of the tick manager.

#include "engine/client_facade.h"
#include "engine/ice_client.h"
#include "foundation/tick_manager.h"
#include "platform/clock.h"
#include "platform/virtual_sound_card.h"
#include "tests/audio/fake/au_file_fixtures.h"
#include "tests/engine/loopback_audio_server.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Signal = std::vector<float>;

constexpr uint32_t kRate = 16000;

// The samples of an AU file, through sox.
Signal ReadAu(const std::string& path) {
    const auto raw =
        zeltest::RunProgram({"sox", "-t", "au", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-L", "-"});
    Signal s(raw.output.size() / 4);
    std::memcpy(s.data(), raw.output.data(), s.size() * 4);
    return s;
}

struct Alignment {
    size_t lag = 0;
    double correlation = -1.0;
};

// The lag of y behind x (at most maxLag samples) with the highest normalised correlation over x's length.
Alignment Align(const Signal& x, const Signal& y, size_t maxLag) {
    Alignment best;
    for (size_t lag = 0; lag <= maxLag && lag + x.size() <= y.size(); lag += 1) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double a = x[i], b = y[i + lag];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        const double c = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
        if (c > best.correlation) best = {lag, c};
    }
    return best;
}

TEST(EndToEnd, SpeechFromOneEngineReachesTheOtherEnginesFile) {
    if (!zeltest::HaveProgram("espeak-ng") || !zeltest::HaveProgram("sox")) {
        GTEST_SKIP() << "espeak-ng and sox are needed to make and read the speech";
    }
    const Signal speech = zeltest::Speak("Hello from the other side of the room, can you hear me");
    ASSERT_GT(speech.size(), kRate);
    // Half a second of silence, the speech, then a second and a half of silence for the path to empty.
    Signal input(kRate / 2, 0.0f);
    input.insert(input.end(), speech.begin(), speech.end());
    input.resize(input.size() + kRate * 3 / 2, 0.0f);

    zeltest::TempDir dir;
    const std::string inPath = dir.file("talker.au"), outPath = dir.file("listener.au");
    zeltest::WriteBytes(inPath, zeltest::AuBytes(24, 6, kRate, 1, input));

    platform::ManualClock clock;
    platform::ScopedClockSource useClock(clock);
    clock.SetUnixTime(1700000000, 0);
    clock.SetTickMs(1000000);
    platform::VirtualSoundCard card;
    platform::SoundSystem* previous = platform::SetSoundSystem(&card);

    DeviceGUID talkerIn{}, talkerOut{}, listenerIn{}, listenerOut{};
    ASSERT_EQ(ICEClient_CreateFakeFileInputDevice(&talkerIn, "E2E talker mic", inPath.c_str(), 0), ICE_NO_ERROR);
    ASSERT_EQ(ICEClient_CreateFakeNULLDevice(&talkerOut, "E2E talker speakers", false), ICE_NO_ERROR);
    ASSERT_EQ(ICEClient_CreateFakeNULLDevice(&listenerIn, "E2E listener mic", true), ICE_NO_ERROR);
    ASSERT_EQ(ICEClient_CreateFakeFileOutputDevice(&listenerOut, "E2E listener speakers", outPath.c_str(), -1, true,
                                                   20),
              ICE_NO_ERROR);
    ASSERT_EQ(ICEClient_InitSystem(), ICE_NO_ERROR);

    zeltest::LoopbackAudioServer server;
    const auto makeEngine = [&](DeviceGUID in, DeviceGUID out, const char* name, uint64_t id) {
        ICEClient* engine = CreateICEClient();
        EXPECT_NE(engine, nullptr);
        EXPECT_EQ(engine->SetDevice(PATH_INPUT, in, 0, 0), ICE_NO_ERROR);
        EXPECT_EQ(engine->SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, out, 0, RENDER_MONO), ICE_NO_ERROR);
        EXPECT_EQ(engine->SetName(name), ICE_NO_ERROR);
        EXPECT_EQ(engine->SetID(id, 0), ICE_NO_ERROR);
        EXPECT_EQ(engine->Start(), ICE_NO_ERROR);
        EXPECT_EQ(engine->SetServer("127.0.0.1", server.Port()), ICE_NO_ERROR);
        return engine;
    };
    ICEClient* talker = makeEngine(talkerIn, talkerOut, "Talker", 1);
    ICEClient* listener = makeEngine(listenerIn, listenerOut, "Listener", 2);
    ASSERT_TRUE(talker && listener);

    TickManager* ticks = GlobalTickManager();
    const int steps = int(input.size() * 1000 / kRate / 10) + 50;
    for (int step = 0; step < steps; ++step) {
        clock.AdvanceMs(10);
        ticks->Tick();
        server.Pump();
    }
    EXPECT_GT(server.NatCount(), 0);
    EXPECT_GT(server.ForwardedCount(), 0);
    const ICEStats heard = listener->GetStats();
    EXPECT_GT(heard.bytes_in, 0u);

    DestroyICEClient(talker);
    DestroyICEClient(listener);
    ICEClient_ShutdownSystem();  // closes the output file
    for (DeviceGUID guid : {talkerIn, talkerOut, listenerIn, listenerOut}) ICEClient_DestroyFakeDevice(guid);
    platform::SetSoundSystem(previous);

    const Signal output = ReadAu(outPath);
    ASSERT_GT(output.size(), speech.size());
    // Correlate the speech (with its leading silence, which fixes where it starts) against the output.
    const Signal spoken(input.begin(), input.begin() + std::ptrdiff_t(kRate / 2 + speech.size()));
    const Alignment found = Align(spoken, output, kRate);
    const double delayMs = double(found.lag) * 1000.0 / kRate;
    std::printf("end to end: delay %.1f ms, correlation %.3f\n", delayMs, found.correlation);
    RecordProperty("delay_ms", std::to_string(delayMs));
    RecordProperty("correlation", std::to_string(found.correlation));
    EXPECT_GT(found.correlation, 0.5);
    EXPECT_LT(delayMs, 1000.0);
}

}  // namespace
