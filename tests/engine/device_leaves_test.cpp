// A device that leaves the system while a room uses it: the room stays on it and names it, its levels read 0
// while nothing is captured or sent, and choosing the device again once it is back makes a new lane that is
// heard (or played) again.

#include "tests/engine/device_paths_rig.h"
#include "tests/support/start_line.h"
#include "tests/support/wait_for.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct LeaveCompletions {
    std::mutex lock;
    std::vector<int32_t> codes;
    static void Record(int32_t code, void* self) {
        auto* completions = static_cast<LeaveCompletions*>(self);
        std::lock_guard<std::mutex> hold(completions->lock);
        completions->codes.push_back(code);
    }
    std::vector<int32_t> Codes() {
        std::lock_guard<std::mutex> hold(lock);
        return codes;
    }
};

bool Live(const ICEStats& stats) { return stats.own_level > 0 && stats.capture_level > 0.0f; }

class LeavingDevices : public DevicePathRig {
protected:
    LeavingDevices() {
        deskMic = card.AddCaptureDevice("Leaving desk mic");  // the system's default input
        headsetMic = card.AddCaptureDevice("Leaving headset mic");
        card.AddPlaybackDevice("Leaving desk speakers");  // the system's default output
        headset = card.AddPlaybackDevice("Leaving headset");
        FeedSpeech(deskMic);
        FeedSpeech(headsetMic);
        speaker = NullDevice("Leaving null speaker", false);
    }

    // Half a minute of syllables at 48 kHz for the card's microphone.
    void FeedSpeech(const platform::SoundDeviceId& id) {
        const std::vector<float> syllables = Syllables(48000);
        std::vector<int16_t> fed;
        while (fed.size() < 48000u * 30) {
            for (const float s : syllables) fed.push_back(static_cast<int16_t>(std::lround(s * 32767.0f)));
        }
        card.FeedCapture(id, fed);
    }
    // A fake file microphone that speaks syllables.
    DeviceGUID SpokenInput(const char* name, const std::string& file) {
        return FileInput(name, file, Syllables(16000));
    }

    // A started client engine that talks on the microphone into target 5: every frame goes out as voice.
    TestClient& Talking(const DeviceGUID& mic) {
        TestClient& client = MakeClient();
        EXPECT_EQ(client.Start(), ICE_NO_ERROR);
        EXPECT_EQ(client.SetDevice(PATH_INPUT, mic, 0, 0), ICE_NO_ERROR);
        EXPECT_EQ(client.SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, speaker, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
        const uint8_t targets[1] = {5};
        EXPECT_EQ(client.OnlyTalkInto(targets, 1), ICE_NO_ERROR);
        client.Engine()->SetSilenceSuppression(false);
        return client;
    }

    // Tick passes of 10 ms until the check holds, at most `passes` of them; whether it held.
    bool PassUntil(int passes, const std::function<bool()>& holds) {
        for (int pass = 0; pass < passes; ++pass) {
            if (holds()) return true;
            Pass();
        }
        return holds();
    }

    static const DeviceInfo* Find(const std::vector<DeviceInfo>& list, const DeviceGUID& guid) {
        for (const DeviceInfo& info : list) {
            if (info.guid == guid) return &info;
        }
        return nullptr;
    }
    // Whether a fresh device list has the device.
    bool InList(const DeviceGUID& guid) { return Find(DeviceList(), guid) != nullptr; }

    // Whether any byte the ring plays within a second and a half is not silence.
    bool PlaysSound(platform::VirtualRing& ring) {
        ring.TakePlayed();
        for (int pass = 0; pass < 150; ++pass) Pass();
        const std::vector<uint8_t> played = ring.TakePlayed();
        return std::any_of(played.begin(), played.end(), [](uint8_t b) { return b != 0; });
    }

    // A thread that reads the client's statistics and devices and runs its callbacks from the start line on, while
    // `moving` holds.
    static std::thread Reading(TestClient& client, const std::atomic<bool>& moving, zeltest::StartLine& line) {
        return std::thread([&client, &moving, &line] {
            line.Arrive();
            while (moving) {
                (void)client.GetStats();
                DeviceInfo info{};
                (void)client.GetDevice(PATH_INPUT, &info, nullptr);
                (void)client.GetDevice(PATH_SPATIAL, &info, nullptr);
                client.DoCallbacks();
                std::this_thread::yield();
            }
        });
    }

    platform::SoundDeviceId deskMic, headsetMic, headset;
    DeviceGUID speaker;
};

// Rows: what stops the frames, and what brings them back. The input level and the loud flag fall with the own level
// in each: during a microphone test's playback the microphone delivers, but its frames are dropped before their
// levels are taken.
TEST_F(LeavingDevices, TheLevelsReadZeroWhileNothingIsCapturedOrSentAndLiveAgainAfter) {
    struct LevelRow {
        const char* what;
        std::function<DeviceGUID()> mic;
        std::function<void(TestClient&)> silence;
        std::function<void(TestClient&)> revive;
    };
    LeaveCompletions played;
    const LevelRow rows[] = {
        {"no microphone after a refusal", [&] { return SpokenInput("Leaving mic A", "a.au"); },
         [&](TestClient& client) {
             const DeviceGUID gone = FileInput("Leaving mic gone", "gone.au");
             ASSERT_EQ(std::remove(dir.file("gone.au").c_str()), 0);
             ASSERT_EQ(std::remove(dir.file("a.au").c_str()), 0);
             EXPECT_EQ(client.SetDevice(PATH_INPUT, gone, 0, 0), ICE_FILE_OPEN_FAILED);
             EXPECT_EQ(client.InputPathLane(), 0u);
         },
         [&](TestClient& client) {
             EXPECT_EQ(client.SetDevice(PATH_INPUT, SpokenInput("Leaving mic B", "b.au"), 0, 0), ICE_NO_ERROR);
         }},
        {"a microphone test's playback", [&] { return SpokenInput("Leaving mic C", "c.au"); },
         [&](TestClient& client) {
             ASSERT_EQ(client.StartMicTestPhase1(), ICE_NO_ERROR);
             for (int pass = 0; pass < 150; ++pass) Pass();
             // The playback starts while the player is heard.
             ASSERT_TRUE(PassUntil(100, [&] { return Live(client.GetStats()); }));
             ASSERT_EQ(client.StartMicTestPhase2(0, PATH_SPATIAL, &LeaveCompletions::Record, &played), ICE_NO_ERROR);
         },
         [&](TestClient& client) {
             client.DoCallbacks();
             EXPECT_TRUE(played.Codes().empty()) << "the playback lasted throughout";
             EXPECT_EQ(client.StopMicTest(), ICE_NO_ERROR);
         }},
        {"a system microphone that stops delivering", [&] { return Listed("Leaving headset mic"); },
         [&](TestClient&) { card.RemoveDevice(headsetMic); },
         [&](TestClient& client) {
             EXPECT_EQ(client.SetDevice(PATH_INPUT, Listed("Leaving desk mic"), 0, 0), ICE_NO_ERROR);
         }},
    };
    for (const LevelRow& row : rows) {
        SCOPED_TRACE(row.what);
        TestClient& client = Talking(row.mic());
        ASSERT_TRUE(PassUntil(100, [&] { return Live(client.GetStats()); })) << "talking first";
        row.silence(client);
        const auto silent = [&] {
            const ICEStats stats = client.GetStats();
            return stats.own_level == 0 && stats.capture_level == 0.0f && stats.loud == 0;
        };
        // A frame queued before may still go out; half a second on, nothing does.
        for (int pass = 0; pass < 50; ++pass) Pass();
        EXPECT_TRUE(silent()) << "within half a second: own level " << int{client.GetStats().own_level}
                              << ", input level " << client.GetStats().capture_level;
        int loud = 0;
        for (int pass = 0; pass < 30; ++pass) {
            Pass();
            loud += !silent();
        }
        EXPECT_EQ(loud, 0) << "and it stays so";
        row.revive(client);
        EXPECT_TRUE(PassUntil(100, [&] { return Live(client.GetStats()); })) << "live again";
        Destroy(client);
    }
}

// Once the room's device has left the list, the room names that device as the list gave it, not another one.
TEST_F(LeavingDevices, AfterTheRoomsDeviceLeftTheListTheRoomStillNamesIt) {
    struct HeldRow {
        const char* what;
        bool input;
        std::function<DeviceGUID()> device;
        std::function<void(const DeviceGUID&)> leave;
    };
    const HeldRow rows[] = {
        {"a system microphone unplugged", true, [&] { return Listed("Leaving headset mic"); },
         [&](const DeviceGUID&) { card.RemoveDevice(headsetMic); }},
        {"a system speaker unplugged", false, [&] { return Listed("Leaving headset"); },
         [&](const DeviceGUID&) { card.RemoveDevice(headset); }},
        {"a fake microphone destroyed", true, [&] { return FileInput("Leaving mic D", "d.au"); },
         [&](const DeviceGUID& guid) { EXPECT_EQ(ICEClient_DestroyFakeDevice(guid), ICE_NO_ERROR); }},
    };
    for (const HeldRow& row : rows) {
        SCOPED_TRACE(row.what);
        const DeviceGUID guid = row.device();
        TestClient& client = MakeClient();
        ASSERT_EQ(client.Start(), ICE_NO_ERROR);
        const PathFlags outputs = PATH_SPATIAL | PATH_WALKIE_TALKIE;
        ASSERT_EQ(client.SetDevice(row.input ? PATH_INPUT : outputs, guid, 0, row.input ? 0 : RENDER_HEADPHONE),
                  ICE_NO_ERROR);
        const std::vector<DeviceInfo> listed = DeviceList();
        const DeviceInfo* found = Find(listed, guid);
        ASSERT_NE(found, nullptr);
        const DeviceInfo given = *found;

        row.leave(guid);
        EXPECT_FALSE(InList(guid)) << "the game's fresh list no longer has it";
        const std::vector<PathFlags> paths =
            row.input ? std::vector<PathFlags>{PATH_INPUT} : std::vector<PathFlags>{PATH_SPATIAL, PATH_WALKIE_TALKIE};
        for (const PathFlags path : paths) {
            DeviceInfo info{};
            int32_t renderType = -1;
            EXPECT_EQ(client.GetDevice(path, &info, &renderType), ICE_NO_ERROR);
            EXPECT_TRUE(info.guid == given.guid) << info.name;
            EXPECT_STREQ(info.name, given.name);
            EXPECT_EQ(info.type, given.type);
            EXPECT_EQ(renderType, row.input ? 0 : int32_t{RENDER_HEADPHONE});
        }
        Destroy(client);
    }
}

// Two rooms on an unplugged microphone. Plugged back, it is chosen again for each room, as the game's choice of a
// microphone does: a choice that the device refuses answers with that refusal, one that opens gives the rooms a
// new lane, heard again, with their settings and running recording.
TEST_F(LeavingDevices, AMicrophoneUnpluggedAndPluggedBackIsHeardAgainOnceChosen) {
    const DeviceGUID guid = Listed("Leaving headset mic");
    TestClient& first = Talking(guid);
    TestClient& second = Talking(guid);
    ASSERT_EQ(first.InputPathLane(), second.InputPathLane());
    ASSERT_EQ(first.StartMicTestPhase1(), ICE_NO_ERROR);
    ASSERT_TRUE(PassUntil(100, [&] { return Live(first.GetStats()) && Live(second.GetStats()); }));
    const uint32_t dead = first.InputPathLane();

    card.RemoveDevice(headsetMic);
    EXPECT_FALSE(InList(guid));
    for (int pass = 0; pass < 50; ++pass) Pass();
    ASSERT_EQ(card.AddCaptureDevice("Leaving headset mic"), headsetMic) << "back under the same identifier";
    FeedSpeech(headsetMic);
    ASSERT_TRUE(InList(guid));
    ASSERT_TRUE(first.Engine()->Tests().HasRecording(dead));
    const size_t recorded = first.Engine()->Tests().Recording(dead).samples.size();

    // The microphone does not open this time: the room says so, and has no microphone.
    card.SetFailure(platform::VirtualSoundCard::kOpenCapture, -1);
    EXPECT_EQ(second.SetDevice(PATH_INPUT, guid, 0, 0), ICE_AUDIO_ENGINE_FAILED);
    card.SetFailure(platform::VirtualSoundCard::kOpenCapture, 0);
    EXPECT_EQ(second.InputPathLane(), 0u);

    EXPECT_EQ(first.SetDevice(PATH_INPUT, guid, 0, 0), ICE_NO_ERROR);
    EXPECT_EQ(second.SetDevice(PATH_INPUT, guid, 0, 0), ICE_NO_ERROR);
    const uint32_t lane = first.InputPathLane();
    EXPECT_NE(lane, dead);
    EXPECT_EQ(second.InputPathLane(), lane) << "the rooms share the new lane";
    EXPECT_EQ(Devices().FindInputLane(dead), nullptr) << "the dead lane went with its last room";
    EXPECT_TRUE(PassUntil(100, [&] { return Live(first.GetStats()) && Live(second.GetStats()); }));

    // Chosen once more while it delivers, it stays on its lane.
    EXPECT_EQ(first.SetDevice(PATH_INPUT, guid, 0, 0), ICE_NO_ERROR);
    EXPECT_EQ(first.InputPathLane(), lane);

    WendEngine& e = *first.Engine();
    EXPECT_EQ(e.Sender().PendingTargets(), TalkTargets{5});
    ASSERT_TRUE(e.Tests().HasRecording(lane)) << "the recording followed the room to the new lane";
    const std::vector<float>& samples = e.Tests().Recording(lane).samples;
    ASSERT_GT(samples.size(), recorded);
    EXPECT_TRUE(std::any_of(samples.begin() + static_cast<long>(recorded), samples.end(),
                            [](float s) { return s != 0.0f; }));
}

// The output side makes a new lane on every choice: a speaker unplugged and plugged back plays again once chosen,
// with the path's volume. What plays is a microphone test's playback of the desk microphone.
TEST_F(LeavingDevices, ASpeakerUnpluggedAndPluggedBackPlaysAgainOnceChosen) {
    const DeviceGUID guid = Listed("Leaving headset");
    const PathFlags outputs = PATH_SPATIAL | PATH_WALKIE_TALKIE;
    TestClient& client = Talking(Listed("Leaving desk mic"));
    ASSERT_EQ(client.SetDevice(outputs, guid, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
    ASSERT_EQ(client.SetVolume(outputs, 0.5f), ICE_NO_ERROR);
    const auto playBack = [&] {
        EXPECT_EQ(client.StartMicTestPhase1(), ICE_NO_ERROR);
        for (int pass = 0; pass < 100; ++pass) Pass();
        EXPECT_EQ(client.StartMicTestPhase2(0, PATH_SPATIAL, nullptr, nullptr), ICE_NO_ERROR);
    };
    playBack();
    const std::shared_ptr<platform::VirtualRing> dead = card.Buffers(headset).back();
    EXPECT_TRUE(PlaysSound(*dead));
    const uint32_t deadLane = client.OutputPathLane(0);

    card.RemoveDevice(headset);
    EXPECT_FALSE(InList(guid));
    for (int pass = 0; pass < 20; ++pass) Pass();
    EXPECT_TRUE(dead->IsGone());
    ASSERT_EQ(card.AddPlaybackDevice("Leaving headset"), headset);
    ASSERT_TRUE(InList(guid));

    EXPECT_EQ(client.SetDevice(outputs, guid, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
    const uint32_t lane = client.OutputPathLane(0);
    EXPECT_NE(lane, deadLane);
    EXPECT_EQ(client.OutputPathLane(1), lane);
    EXPECT_FLOAT_EQ(client.Engine()->Lanes().Outputs().at(lane).volume, 0.5f);
    playBack();
    const std::vector<std::shared_ptr<platform::VirtualRing>> rings = card.Buffers(headset);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_TRUE(PlaysSound(*rings.back()));
    EXPECT_TRUE(dead->TakePlayed().empty());
}

// A fake file speaker that writes what is played (no real-time pacing) and is destroyed while a microphone test
// plays back on it: nothing reaches its file until it is made again, and then the room writes it at once. Then the
// same beside a thread running the ticks and one reading the room, while this thread destroys and remakes it.
TEST_F(LeavingDevices, ADestroyedFakeFileSpeakerIsWrittenAgainOnlyOnceMadeAgain) {
    const std::string path = dir.file("leaving_speaker.au");
    const DeviceGUID guid = FileOutput("Leaving file speaker", path);
    const PathFlags outputs = PATH_SPATIAL | PATH_WALKIE_TALKIE;
    TestClient& client = Talking(Listed("Leaving desk mic"));
    ASSERT_EQ(client.SetDevice(outputs, guid, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
    const auto playBack = [&](ICECompletionFunction completion, void* user) {
        EXPECT_EQ(client.StartMicTestPhase1(), ICE_NO_ERROR);
        for (int pass = 0; pass < 600; ++pass) Pass();
        EXPECT_EQ(client.StartMicTestPhase2(0, PATH_SPATIAL, completion, user), ICE_NO_ERROR);
    };
    const auto size = [&] { return FileSize(path); };
    const auto remake = [&] {
        DeviceGUID again{};
        EXPECT_EQ(ICEClient_CreateFakeFileOutputDevice(&again, "Leaving file speaker", path.c_str(), -1, false, -1),
                  ICE_NO_ERROR);
        EXPECT_EQ(again, guid);
    };

    playBack(nullptr, nullptr);
    EXPECT_TRUE(PassUntil(50, [&] { return size() > 24; }));
    ASSERT_EQ(ICEClient_DestroyFakeDevice(guid), ICE_NO_ERROR);
    Pass();
    const long gone = size();
    for (int pass = 0; pass < 100; ++pass) Pass();
    EXPECT_EQ(size(), gone);
    remake();
    EXPECT_TRUE(PassUntil(20, [&] { return size() > gone; })) << "written again once made again";

    // The test's completion, run by the reader's callbacks when the playback ends or this thread stops it, destroys
    // and remakes the speaker from inside them, taking turns with this thread's rounds.
    struct Remaker {
        std::function<void()> remake;
        DeviceGUID guid;
        std::mutex turn;
        std::atomic<int> calls{0};
        static void Completed(int32_t, void* self) {
            auto* r = static_cast<Remaker*>(self);
            std::lock_guard<std::mutex> hold(r->turn);
            EXPECT_EQ(ICEClient_DestroyFakeDevice(r->guid), ICE_NO_ERROR);
            r->remake();
            ++r->calls;
        }
    } remaker{remake, guid, {}};
    playBack(&Remaker::Completed, &remaker);
    std::atomic<bool> moving{true};
    zeltest::StartLine line(3);
    std::thread ticker = Ticking(moving, line);
    std::thread reader = Reading(client, moving, line);
    line.Arrive();
    for (int round = 0; round < 40; ++round) {
        std::lock_guard<std::mutex> hold(remaker.turn);
        EXPECT_EQ(ICEClient_DestroyFakeDevice(guid), ICE_NO_ERROR);
        std::this_thread::yield();
        remake();
    }
    EXPECT_EQ(client.StopMicTest(), ICE_NO_ERROR);
    zeltest::WaitFor([&] { return remaker.calls > 0; }, std::chrono::seconds(2));
    moving = false;
    ticker.join();
    reader.join();
    EXPECT_EQ(remaker.calls, 1);
    playBack(nullptr, nullptr);
    const long before = size();
    EXPECT_TRUE(PassUntil(20, [&] { return size() > before; })) << "written after the last remake";
}

// The headset comes and goes on this thread while both rooms choose it again; beside it one thread runs the ticks,
// one reads the statistics and the current devices and runs the first room's callbacks, whose test completion
// chooses the headset again from inside them, and a third moves the second room between the headset and the desk
// microphone until that room is torn down in the middle of it all.
TEST_F(LeavingDevices, UnplugsAndChoicesBesideTicksStatisticsCallbacksAndATeardown) {
    const DeviceGUID guid = Listed("Leaving headset mic");
    const DeviceGUID desk = Listed("Leaving desk mic");
    TestClient& first = Talking(guid);
    TestClient& second = Talking(guid);

    struct Rechoose {
        TestClient* client;
        DeviceGUID guid;
        LeaveCompletions done;
        static void Completed(int32_t code, void* self) {
            auto* r = static_cast<Rechoose*>(self);
            LeaveCompletions::Record(code, &r->done);
            DeviceInfo info{};
            (void)r->client->GetDevice(PATH_INPUT, &info, nullptr);
            (void)r->client->SetDevice(PATH_INPUT, r->guid, 0, 0);
        }
    } rechoose{&first, guid, {}};

    std::atomic<bool> moving{true};
    std::atomic<bool> secondAlive{true};
    zeltest::StartLine line(4);
    std::thread ticker = Ticking(moving, line);
    std::thread reader = Reading(first, moving, line);
    std::thread mover([&] {
        line.Arrive();
        for (int i = 0; secondAlive; ++i) {
            (void)second.SetDevice(PATH_INPUT, i % 3 == 0 ? desk : guid, 0, 0);
            (void)second.GetStats();
            std::this_thread::yield();
        }
    });
    line.Arrive();
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        EXPECT_EQ(first.StartMicTestPhase1(), ICE_NO_ERROR);
        EXPECT_EQ(first.StartMicTestPhase2(0, PATH_SPATIAL, &Rechoose::Completed, &rechoose), ICE_NO_ERROR);
        card.RemoveDevice(headsetMic);
        (void)DeviceList();
        card.AddCaptureDevice("Leaving headset mic");
        FeedSpeech(headsetMic);
        (void)DeviceList();
        EXPECT_EQ(first.SetDevice(PATH_INPUT, guid, 0, 0), ICE_NO_ERROR);
        if (round == kRounds / 2) {
            secondAlive = false;
            mover.join();
            Destroy(second);
        }
    }
    moving = false;
    ticker.join();
    reader.join();
    // The last round's test plays out.
    EXPECT_TRUE(PassUntil(300, [&] {
        first.DoCallbacks();
        return rechoose.done.Codes().size() >= size_t{kRounds};
    }));
    const std::vector<int32_t> codes = rechoose.done.Codes();
    EXPECT_EQ(codes.size(), size_t{kRounds});
    for (const int32_t code : codes) EXPECT_TRUE(code == ICE_NO_ERROR || code == ICE_AUDIO_TEST_INTERRUPTED) << code;
    EXPECT_EQ(first.StopMicTest(), ICE_NO_ERROR);
    EXPECT_EQ(first.SetDevice(PATH_INPUT, guid, 0, 0), ICE_NO_ERROR);
    EXPECT_TRUE(PassUntil(100, [&] { return Live(first.GetStats()); })) << "heard at the end";
}

}  // namespace
