// The engine's lanes on a device manager with scripted devices: output lanes per device and render type,
// input lanes shared between engines, the default lane and routes, per-lane settings, WAV clips, and lanes
// across start, stop and destruction.

#include "tests/engine/engine_rig.h"
#include "tests/engine/scripted_devices.h"

#include "audio/files/audio_log_recorder.h"
#include "foundation/memory_file.h"
#include "foundation/tick_manager.h"
#include "platform/virtual_sound_card.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using Lines = std::vector<std::string>;

struct EngineLanes : ::testing::Test {
    // The constructor gives the manager the capturing logger before any device is added, and
    // creates the socket before MakeEngine, which configures the engine with it; the device
    // indexes that AddSpeaker and AddMic return are what the tests pass to lane calls.
    EngineLanes() {
        clock.SetUnixTime(1000000);
        logger = std::make_shared<Logger>(DEBUG, nullptr, false, &zeltest::LogCapture::Callback, &log, true);
        manager.SetLogger(logger);
        speaker = manager.AddSpeaker("Speaker", speakerScript);
        headset = manager.AddSpeaker("Headset", headsetScript);
        mic = manager.AddMic("Mic", micScript);
        socket = NetworkSocket::Create(logger.get(), 0);
        engine = MakeEngine(0x1234);
    }
    // The engines are reset explicitly, `engine` before `other`, while the socket, manager and
    // logger they were made with still exist; member destruction alone would destroy `other`
    // first.
    ~EngineLanes() override {
        engine.reset();
        other.reset();
    }

    // Each engine made here shares the fixture's logger, manager and single socket, so engines
    // from one test share one device manager and its lanes.
    std::unique_ptr<WendEngine> MakeEngine(EngineOwnerId owner) {
        auto made = WendEngine::Create(owner, logger, &manager);
        made->Configure(socket.get());
        return made;
    }
    // Sets up a lane on sub-device 0 and returns its id; on failure the EXPECT records it and 0
    // comes back, so the test goes on with id 0.
    uint32_t Output(uint32_t device, uint32_t renderType, WendEngine* e = nullptr) {
        uint32_t id = 0;
        EXPECT_EQ((e ? e : engine.get())->SetupOutputLane(device, 0, renderType, &id), ENGINE_OK);
        return id;
    }
    // Always uses the fixture's one microphone; returns 0 if adding fails.
    uint32_t Input(WendEngine& e, uint32_t subDevice = 0) {
        uint32_t id = 0;
        EXPECT_EQ(e.AddInputLane(mic, subDevice, &id), ENGINE_OK);
        return id;
    }

    // The clock is declared first so the ScopedClockSource installs an existing clock before any
    // later member is built, and it is uninstalled only after every later member is destroyed.
    platform::ManualClock clock;
    platform::ScopedClockSource useClock{clock};
    zeltest::LogCapture log;
    std::shared_ptr<Logger> logger;
    // The scripts are shared with the manager's devices; tests set flags such as failInit through
    // them and read back their recorded calls and tick counters.
    std::shared_ptr<scripted::Script> speakerScript = std::make_shared<scripted::Script>();
    std::shared_ptr<scripted::Script> headsetScript = std::make_shared<scripted::Script>();
    std::shared_ptr<scripted::Script> micScript = std::make_shared<scripted::Script>();
    scripted::Manager manager;
    // Declared after the manager, so it is built after it and destroyed before it.
    scripted::Services services{manager};
    uint32_t speaker = 0, headset = 0, mic = 0;
    std::unique_ptr<NetworkSocket> socket;
    std::unique_ptr<WendEngine> engine;
    std::unique_ptr<WendEngine> other;
};

TEST_F(EngineLanes, RenderTypesGiveTheHostsModeAndChannels) {
    struct Case {
        uint32_t renderType;
        OutputMode mode;
        int32_t channels;
    };
    // Types 9 and 0 get the same mode and channels as type 3, while GetRenderType still returns
    // them as given.
    const Case cases[] = {{1, 2, 1}, {2, 3, 5}, {3, 0, 2}, {4, 1, 2}, {5, 4, 7}, {9, 0, 2}, {0, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderType);
        const uint32_t id = Output(speaker, c.renderType);
        WendClientPrivate::OutputLane* lane = engine->GetOutputLane(id);
        ASSERT_NE(lane, nullptr);
        EXPECT_EQ(lane->link.channels, uint32_t(c.channels)) << "the device is initialised for the layout";
        OutputLaneEntry& entry = engine->Lanes().Outputs().at(id);
        EXPECT_EQ(entry.render_host->GetOutputMode(), c.mode);
        EXPECT_EQ(entry.render_host->GetChannelCount(), c.channels);
        EXPECT_EQ(entry.render_host->GetBlockSize(), 960);
        EXPECT_EQ(entry.render_host->GetLastCode(), kRenderOk);
        EXPECT_EQ(entry.channels, uint32_t(c.channels));
        EXPECT_EQ(engine->GetRenderType(id), c.renderType) << "the type is kept as given, known or not";
        // Removing each lane is needed because the speaker serves one render type at a time; a
        // second type on it would be refused with ENGINE_LANE_CONFLICT.
        EXPECT_EQ(engine->RemoveOutputLane(id), ENGINE_OK);
    }
    // An id with no lane reads as render type 3.
    EXPECT_EQ(engine->GetRenderType(4242), 3u);
}

TEST_F(EngineLanes, ADeviceServesOneRenderTypeAndIsSharedByUseCount) {
    const uint32_t first = Output(speaker, 3);
    // Asking again for the same device and type adds a use instead of a lane, which is why
    // useCount reads 2 below.
    EXPECT_EQ(Output(speaker, 3), first) << "the same device and type is the same lane";
    WendClientPrivate::OutputLane* lane = engine->GetOutputLane(first);
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->useCount, 2u);

    uint32_t id = 77;
    // The refused call leaves the out id as it was, shown by the 77 placed in it beforehand.
    EXPECT_EQ(engine->SetupOutputLane(speaker, 0, 4, &id), ENGINE_LANE_CONFLICT);
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(log.Count("Multiple lanes for the same device with different rendertypes is not supported."), 1u);
    EXPECT_EQ(engine->SetupOutputLane(4242, 0, 3, &id), ENGINE_INVALID_DEVICE) << "an unknown device index";

    // Each removal lowers the use count by one; the lane stays in both the engine and the manager
    // until the count reaches zero, and removing it once more gives ENGINE_NO_LANE.
    EXPECT_EQ(engine->RemoveOutputLane(first), ENGINE_OK);
    EXPECT_EQ(engine->GetOutputLane(first), lane) << "one use remains";
    EXPECT_EQ(manager.FindOutputLane(first), lane);
    EXPECT_EQ(engine->RemoveOutputLane(first), ENGINE_OK);
    EXPECT_EQ(engine->GetOutputLane(first), nullptr);
    EXPECT_EQ(manager.FindOutputLane(first), nullptr) << "the last use gave the lane back";
    EXPECT_EQ(engine->RemoveOutputLane(first), ENGINE_NO_LANE);

    // Another engine on the same device gets a lane of its own, whatever its render type.
    other = MakeEngine(0x5678);
    const uint32_t mine = Output(headset, 3);
    const uint32_t theirs = Output(headset, 1, other.get());
    EXPECT_NE(mine, theirs);
    // Even on one device, the two engines' lanes hold different device objects.
    EXPECT_NE(engine->GetOutputLane(mine)->device.get(), other->GetOutputLane(theirs)->device.get());
}

TEST_F(EngineLanes, AFailedDeviceSetUpLeavesNoLane) {
    // With failInit set the speaker's initialisation fails, so SetupOutputLane returns 6 and logs
    // the device index with the sub-device 5 it was asked for.
    speakerScript->failInit = true;
    uint32_t id = 0;
    EXPECT_EQ(engine->SetupOutputLane(speaker, 5, 3, &id), 6);
    EXPECT_EQ(log.Count("Output device: " + std::to_string(speaker) + " failed to initialise (subdev: 5)"), 1u);
    EXPECT_EQ(engine->Lanes().DefaultOutput(), 0u);
    // With nothing recorded and no default set, a route to any lane id fails.
    EXPECT_EQ(engine->SetOutputRoute(1, 0), ENGINE_NO_LANE) << "no lane was recorded";
}

TEST_F(EngineLanes, TheDefaultLaneAndRoutes) {
    WendEngine& e = *engine;
    const uint32_t a = Output(speaker, 3);
    EXPECT_EQ(e.Lanes().DefaultOutput(), a) << "the first lane becomes the default";
    const uint32_t b = Output(headset, 1);
    EXPECT_EQ(e.Lanes().DefaultOutput(), a) << "a second lane does not take over";

    struct Step {
        uint32_t lane;
        uint8_t key;
        EngineResult result;
    };
    // Traced: key 2 goes to b; key 3 to a, then to b; lane 0 clears key 2, and clearing it again
    // is a bad parameter because it is no longer routed; 4242 has no lane; key 0 makes b the
    // default and is not stored as a route. That leaves only {3, b}.
    const Step steps[] = {
        {b, 2, ENGINE_OK},         {a, 3, ENGINE_OK},  {b, 3, ENGINE_OK}, {0, 2, ENGINE_OK},
        {0, 2, ENGINE_BAD_PARAMETER}, {4242, 4, ENGINE_NO_LANE}, {b, 0, ENGINE_OK},
    };
    for (const Step& s : steps) EXPECT_EQ(engine->SetOutputRoute(s.lane, s.key), s.result) << s.lane << "/" << int(s.key);
    EXPECT_EQ(e.Lanes().Routes(), (std::map<uint8_t, uint32_t>{{3, b}}));
    EXPECT_EQ(e.Lanes().DefaultOutput(), b) << "key 0 names the default lane";

    // Removing the default leaves none, even with another lane standing; the next lane set up becomes it.
    EXPECT_EQ(engine->RemoveOutputLane(b), ENGINE_OK);
    EXPECT_EQ(e.Lanes().DefaultOutput(), 0u);
    EXPECT_EQ(engine->SetOutputRoute(a, 0), ENGINE_OK);
    EXPECT_EQ(e.Lanes().DefaultOutput(), a);
    EXPECT_EQ(engine->RemoveOutputLane(a), ENGINE_OK);
    const uint32_t c = Output(headset, 3);
    EXPECT_EQ(e.Lanes().DefaultOutput(), c) << "the only lane is the default";
}

TEST_F(EngineLanes, OutputLaneSettings) {
    const uint32_t id = Output(speaker, 3);
    WendEngine& e = *engine;
    EXPECT_EQ(engine->SetVolume(id, 5.0f), ENGINE_OK) << "stored without a range test";
    EXPECT_EQ(e.Lanes().Outputs().at(id).volume, 5.0f);
    EXPECT_EQ(engine->SetMute(id, true), ENGINE_OK);
    EXPECT_TRUE(e.Lanes().Outputs().at(id).muted);
    // Modes 0, 1 and 2 are stored as asked, while 3 and 0xFFFFFFFF are stored as 0.
    const std::pair<uint32_t, uint32_t> rooms[] = {{1, 1}, {2, 2}, {0, 0}, {3, 0}, {0xFFFFFFFF, 0}};
    for (auto [asked, stored] : rooms) {
        EXPECT_EQ(engine->SetRoomMode(id, asked), ENGINE_OK);
        EXPECT_EQ(e.Lanes().Outputs().at(id).room_mode, stored) << asked;
    }
    EXPECT_EQ(engine->SetVolume(4242, 1.0f), ENGINE_NO_LANE);
    EXPECT_EQ(engine->SetMute(4242, true), ENGINE_NO_LANE);
    EXPECT_EQ(engine->SetRoomMode(4242, 1), ENGINE_NO_LANE);
    // None of these setters puts anything into the lane's forwarding list.
    EXPECT_TRUE(e.Lanes().Outputs().at(id).forwarding.empty());
}

TEST_F(EngineLanes, InputLaneSettingsPassThroughToTheSharedLane) {
    const uint32_t id = Input(*engine);
    InputLane* lane = engine->GetInputLane(id);
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane, manager.FindInputLane(id));
    // The script records the level the microphone was raised to when the lane was added.
    EXPECT_FLOAT_EQ(micScript->raisedTo, 0.2f) << "adding the lane raises the microphone to at least 0.2";

    EXPECT_EQ(engine->SetEchoSuppression(id, false), ENGINE_OK);
    EXPECT_FALSE(engine->GetEchoSuppression(id));
    EXPECT_FALSE(lane->GetVoiceProcessor().GetEchoSuppression());
    EXPECT_EQ(engine->SetEchoSuppression(id, true), ENGINE_OK);
    EXPECT_TRUE(engine->GetEchoSuppression(id));
    EXPECT_EQ(engine->RestartEchoAdaptation(id), ENGINE_OK);
    EXPECT_EQ(engine->SetPauseSendAudio(id, true), ENGINE_OK);

    // Levels are the device manager's decibels of the lane's values; a lane the engine lacks reads 0.
    EXPECT_EQ(engine->GetVoiceActivity(id), manager.GetVoiceActivity(lane));
    using EngineLevel = float (WendEngine::*)(uint32_t);
    using ManagerLevel = float (WendClientPrivate::DeviceManager::*)(InputLane*);
    const std::pair<EngineLevel, ManagerLevel> levels[] = {
        {&WendEngine::GetNoiseLevel, &WendClientPrivate::DeviceManager::GetNoiseLevel},
        {&WendEngine::GetEchoLevel, &WendClientPrivate::DeviceManager::GetEchoLevel},
        {&WendEngine::GetAGCGain, &WendClientPrivate::DeviceManager::GetAGCGain},
        {&WendEngine::GetVoiceLevel, &WendClientPrivate::DeviceManager::GetVoiceLevel},
        {&WendEngine::GetRefLevel, &WendClientPrivate::DeviceManager::GetRefLevel},
        {&WendEngine::GetInLevel, &WendClientPrivate::DeviceManager::GetInLevel},
        {&WendEngine::GetOutLevel, &WendClientPrivate::DeviceManager::GetOutLevel}};
    // Each pair is called through member pointers: a missing lane gives exactly 0.0, a real lane
    // the manager's value for that lane.
    for (auto [ofEngine, ofManager] : levels) {
        EXPECT_EQ((engine.get()->*ofEngine)(4242), 0.0f);
        EXPECT_FLOAT_EQ((engine.get()->*ofEngine)(id), (manager.*ofManager)(lane));
    }
    EXPECT_FALSE(engine->GetVoiceActivity(4242));
    EXPECT_TRUE(engine->GetEchoSuppression(4242)) << "a missing lane reads as suppressing";
    EXPECT_EQ(engine->SetEchoSuppression(4242, false), ENGINE_NO_LANE);
    EXPECT_EQ(engine->RestartEchoAdaptation(4242), ENGINE_NO_LANE);
    EXPECT_EQ(engine->SetPauseSendAudio(4242, true), ENGINE_NO_LANE);
    EXPECT_EQ(engine->GetInputLane(4242), nullptr);

    EXPECT_EQ(engine->RemoveInputLane(id), ENGINE_OK);
    EXPECT_EQ(manager.FindInputLane(id), nullptr);
    EXPECT_EQ(engine->RemoveInputLane(id), ENGINE_NO_LANE);
    // The unknown device is refused even with no out pointer given.
    EXPECT_EQ(engine->AddInputLane(4242, 0, nullptr), ENGINE_INVALID_DEVICE);
}

// Turning logging on or off reaches lanes that already exist, and a lane set up while it is on
// starts logging.
TEST_F(EngineLanes, AudioLoggingFollowsEveryLaneOldAndNew) {
    const uint32_t out = Output(speaker, 3);
    const uint32_t in = Input(*engine);
    WendEngine& e = *engine;
    engine->SetAudioLogging(true);
    EXPECT_TRUE(e.Lanes().Outputs().at(out).render_host->IsInputLogging());
    EXPECT_TRUE(e.Lanes().Outputs().at(out).render_host->IsOutputLogging());
    EXPECT_TRUE(engine->GetInputLane(in)->GetVoiceProcessor().IsAudioLogging());
    const uint32_t later = Output(headset, 1);
    EXPECT_TRUE(e.Lanes().Outputs().at(later).render_host->IsOutputLogging()) << "a lane set up later logs too";
    engine->SetAudioLogging(false);
    EXPECT_FALSE(e.Lanes().Outputs().at(out).render_host->IsInputLogging());
    EXPECT_FALSE(e.Lanes().Outputs().at(later).render_host->IsOutputLogging());
    EXPECT_FALSE(engine->GetInputLane(in)->GetVoiceProcessor().IsAudioLogging());
}

// Bytes of the microphone log the input lane keeps (its WAV header included), 0 when it keeps none.
uint32_t MicLogBytes(uint32_t inputLane) {
    // Looks among the lane's logs for the file whose name ends in "_LogMic.wav", the suffix being
    // 11 characters, and returns that file's size.
    for (const auto& file : CollectAudioLogs(static_cast<int32_t>(inputLane))) {
        const std::string name = file->GetName();
        if (name.size() >= 11 && name.compare(name.size() - 11, 11, "_LogMic.wav") == 0) return file->GetSize();
    }
    return 0;
}

// A second engine taking a microphone the first one records from, with its own logging still off as a room's
// engine is when it opens its devices, then turning it on: the lane's logs go on whole.
TEST_F(EngineLanes, AnEngineJoiningASharedLaneLeavesItsLogsWhole) {
    // Logging is on before the lane is added and the engine is started, so the 30 capture ticks
    // below are logged; `before` must hold more than the 44-byte header.
    engine->SetAudioLogging(true);
    const uint32_t lane = Input(*engine);
    ASSERT_EQ(engine->Start(), ENGINE_OK);
    for (int block = 0; block < 30; ++block) manager.TickInputDevices();
    const uint32_t before = MicLogBytes(lane);
    ASSERT_GT(before, 44u);

    other = MakeEngine(0x5678);
    // The second engine gets the same lane id, so it is joining the first engine's lane and not
    // making its own.
    ASSERT_EQ(Input(*other), lane);
    EXPECT_TRUE(engine->GetInputLane(lane)->GetVoiceProcessor().IsAudioLogging());
    other->SetAudioLogging(true);
    for (int block = 0; block < 30; ++block) manager.TickInputDevices();
    // Worked through: if 30 blocks give 44 + d bytes, 60 blocks give 44 + 2d = 2 * before - 44, so
    // the second engine's joining did not restart the log.
    EXPECT_EQ(MicLogBytes(lane), 2 * before - 44) << "the log went on from where it was";

    // The client's logging switched off reaches the shared lane, and a lane made for an engine that does not log
    // logs nothing.
    engine->SetAudioLogging(false);
    other->SetAudioLogging(false);
    // Only once both engines have switched logging off does the lane keep no microphone log.
    EXPECT_EQ(MicLogBytes(lane), 0u);
    EXPECT_EQ(engine->RemoveInputLane(lane), ENGINE_OK);
    EXPECT_EQ(other->RemoveInputLane(lane), ENGINE_OK);
    // After both removals the lane is gone, so this is a fresh lane made for `other`, whose
    // logging is off.
    const uint32_t fresh = Input(*other);
    EXPECT_FALSE(other->GetInputLane(fresh)->GetVoiceProcessor().IsAudioLogging());
}

TEST_F(EngineLanes, LanesFollowStartStopAndDestruction) {
    const uint32_t before = Output(speaker, 3);
    const uint32_t in = Input(*engine);
    // Before Start the speaker script has seen only the set-up call.
    EXPECT_TRUE(speakerScript->Calls().size() == 1) << "set up only: " << speakerScript->Calls().size();
    ASSERT_EQ(engine->Start(), ENGINE_OK);
    EXPECT_EQ(speakerScript->Calls().back(), "StartPlay " + std::to_string(before));
    EXPECT_EQ(micScript->Calls(), (Lines{"StartRec"}));

    // Set up while running: starts at once.
    const uint32_t during = Output(headset, 1);
    EXPECT_EQ(headsetScript->Calls().back(), "StartPlay " + std::to_string(during));

    // One playback tick plays each started output device once, including the headset lane set up
    // while running.
    engine->PlaybackTick();
    EXPECT_EQ(speakerScript->playTicks.load(), 1);
    EXPECT_EQ(headsetScript->playTicks.load(), 1);

    EXPECT_EQ(engine->Stop(), ENGINE_OK);
    EXPECT_EQ(speakerScript->Calls().back(), "StopPlay " + std::to_string(before));
    EXPECT_EQ(micScript->Calls().back(), "StopRec");
    EXPECT_NE(engine->GetOutputLane(before), nullptr) << "stopping keeps the lanes";
    EXPECT_NE(engine->GetInputLane(in), nullptr);

    // Destruction releases every lane even though the engine was stopped, not removed from its
    // lanes.
    engine.reset();
    EXPECT_EQ(manager.FindOutputLane(before), nullptr);
    EXPECT_EQ(manager.FindOutputLane(during), nullptr);
    EXPECT_EQ(manager.FindInputLane(in), nullptr) << "destruction gives every lane back";
}

TEST_F(EngineLanes, AnEngineNeverConfiguredStillGivesItsLanesBack) {
    // This engine is never given a socket through Configure.
    auto unconfigured = WendEngine::Create(0x9999, logger, &manager);
    uint32_t out = 0, in = 0;
    ASSERT_EQ(unconfigured->SetupOutputLane(speaker, 0, 3, &out), ENGINE_OK);
    ASSERT_EQ(unconfigured->AddInputLane(mic, 0, &in), ENGINE_OK);
    unconfigured.reset();
    EXPECT_EQ(manager.FindOutputLane(out), nullptr);
    EXPECT_EQ(manager.FindInputLane(in), nullptr);
}

TEST_F(EngineLanes, EnginesShareTheInputLaneOfAMicrophoneAndEachGetsItsFrames) {
    other = MakeEngine(0x5678);
    const uint32_t mine = Input(*engine);
    const uint32_t theirs = Input(*other, 2);
    EXPECT_EQ(mine, theirs) << "one lane per input device";
    EXPECT_EQ(engine->GetInputLane(mine), other->GetInputLane(theirs));
    // The device's state reads 2, the sub-device given by the second engine's request.
    EXPECT_EQ(engine->GetInputLane(mine)->GetDevice()->GetState(), 2u) << "the later sub-device applies";

    ASSERT_EQ(engine->Start(), ENGINE_OK);
    ASSERT_EQ(other->Start(), ENGINE_OK);
    EXPECT_EQ(micScript->Calls(), (Lines{"StartRec"})) << "the shared device starts once";
    for (int pass = 0; pass < 3; ++pass) manager.TickInputDevices();
    // Three capture blocks make one frame, and each engine on the shared lane gets that frame in
    // its own queue.
    EXPECT_EQ(engine->Captured().Size(), 1u) << "three blocks make one frame";
    EXPECT_EQ(other->Captured().Size(), 1u);

    // The first engine leaves: the lane stays and keeps capturing for the other.
    engine.reset();
    EXPECT_EQ(manager.FindInputLane(theirs), other->GetInputLane(theirs));
    // The microphone is not stopped when one user leaves; StopRec comes only when the last engine
    // removes the lane.
    EXPECT_EQ(micScript->Calls(), (Lines{"StartRec"}));
    for (int pass = 0; pass < 3; ++pass) manager.TickInputDevices();
    EXPECT_EQ(other->Captured().Size(), 2u);
    EXPECT_EQ(other->RemoveInputLane(theirs), ENGINE_OK);
    EXPECT_EQ(micScript->Calls(), (Lines{"StartRec", "StopRec"}));
    EXPECT_EQ(manager.FindInputLane(theirs), nullptr);
}

TEST_F(EngineLanes, TheCaptureTickRunsFromTheFirstRegisteredClientToTheLast) {
    // A separate TickManager and manager are used so this test drives the ticks itself,
    // independent of the fixture's manager.
    TickManager ticks;
    scripted::Manager ticking(&ticks);
    scripted::Services lanes(ticking);
    const uint32_t device = ticking.AddMic("Mic", micScript);
    auto first = WendEngine::Create(1, logger, &ticking);
    auto second = WendEngine::Create(2, logger, &ticking);
    first->Configure(socket.get());
    second->Configure(socket.get());
    uint32_t lane = 0;
    ASSERT_EQ(first->AddInputLane(device, 0, &lane), ENGINE_OK);
    ASSERT_EQ(first->Start(), ENGINE_OK);

    // One pass moves the manual clock 10 ms and runs one tick; the capture block count traced
    // through the passes is 0, 1, 2 and 2.
    auto pass = [&] {
        clock.AdvanceMs(10);
        ticks.Tick();
    };
    pass();
    EXPECT_EQ(micScript->captureBlocks.load(), 0) << "no client registered, no capture";
    // Capture runs only while at least one client is registered; the lane was added and the engine
    // started before any registration.
    ticking.RegisterClient(first.get(), logger);
    ticking.RegisterClient(second.get(), logger);
    pass();
    EXPECT_EQ(micScript->captureBlocks.load(), 1);
    ticking.DeregisterClient(first.get());
    pass();
    EXPECT_EQ(micScript->captureBlocks.load(), 2) << "one client is still registered";
    ticking.DeregisterClient(second.get());
    pass();
    EXPECT_EQ(micScript->captureBlocks.load(), 2) << "the last client took the tick with it";
}

// The game's clip ends, as DoCallbacks delivers them.
struct ClipEnds {
    std::vector<int32_t> ids;
    // The completion callback of WavSpec, recovering the ClipEnds from the user pointer and
    // appending the ended clip's id.
    static void Record(int32_t id, void* user) { static_cast<ClipEnds*>(user)->ids.push_back(id); }
};

// The spec points at the caller's vector. The clip_value set here is the number of playback ticks
// the tests expect the clip to play before ending; with no ClipEnds there is no completion
// callback.
WavSpec Clip(const std::vector<int16_t>& samples, uint32_t playTicks, ClipEnds* ends) {
    WavSpec spec;
    spec.data = samples.data();
    spec.data_size = uint32_t(samples.size() * sizeof(int16_t));
    spec.sample_format = 0;
    spec.sample_rate = 16000;
    spec.channels = 1;
    spec.clip_value = playTicks;
    spec.level = 1.0f;
    spec.completion = ends ? &ClipEnds::Record : nullptr;
    spec.user = ends;
    return spec;
}

TEST_F(EngineLanes, ClipsPlayOnTheLaneDeviceAndTheirEndsReachTheGame) {
    const uint32_t id = Output(speaker, 3);
    const std::vector<int16_t> samples(1600, 1000);
    ClipEnds ends;
    int32_t first = 0, second = 0;
    ASSERT_EQ(engine->PlayWav(id, Clip(samples, 2, &ends), &first), ENGINE_OK);
    ASSERT_EQ(engine->PlayWav(id, Clip(samples, 50, &ends), &second), ENGINE_OK);
    EXPECT_NE(first, 0);
    EXPECT_NE(first, second);
    // Every clip started with a buffer id out is recorded against its lane.
    EXPECT_EQ(engine->Lanes().Clips(), (std::map<uint32_t, uint32_t>{{first, id}, {second, id}}));
    WendClientPrivate::OutputLane* lane = engine->GetOutputLane(id);
    EXPECT_EQ(lane->device->PlayingClipCount(), 2u);

    // The first clip ends after its two playback ticks; nothing reaches the game before DoCallbacks.
    engine->PlaybackTick();
    engine->PlaybackTick();
    EXPECT_TRUE(ends.ids.empty());
    engine->DoCallbacks();
    EXPECT_EQ(ends.ids, (std::vector<int32_t>{first}));

    // Cancelling the second ends it at once and keeps its buffer for reuse.
    EXPECT_EQ(engine->CancelWav(second), ENGINE_OK);
    EXPECT_EQ(lane->device->PlayingClipCount(), 0u);
    EXPECT_EQ(lane->device->FinishedClipCount(), 2u);
    engine->DoCallbacks();
    EXPECT_EQ(ends.ids, (std::vector<int32_t>{first, second}));
    // Cancelling again still succeeds because the id still maps to the lane, but DoCallbacks
    // reports no second end.
    EXPECT_EQ(engine->CancelWav(second), ENGINE_OK) << "the entry stays until its lane goes";
    engine->DoCallbacks();
    EXPECT_EQ(ends.ids.size(), 2u) << "each clip ends once";

    // A reused buffer keeps its id; its end reaches the new clip's game callback.
    ClipEnds later;
    int32_t reused = 0;
    // The new clip takes one of the finished buffers and its id; its end goes to `later`, and
    // `ends` stays at two.
    ASSERT_EQ(engine->PlayWav(id, Clip(samples, 1, &later), &reused), ENGINE_OK);
    EXPECT_TRUE(reused == first || reused == second);
    engine->PlaybackTick();
    engine->DoCallbacks();
    EXPECT_EQ(later.ids, (std::vector<int32_t>{reused}));
    EXPECT_EQ(ends.ids.size(), 2u);

    // A clip still playing when its lane goes ends then, and says so.
    ClipEnds cut;
    int32_t playing = 0;
    // With 1000 ticks the clip is still playing when its lane is removed; the removal empties the
    // clip map, so cancelling `first` then fails.
    ASSERT_EQ(engine->PlayWav(id, Clip(samples, 1000, &cut), &playing), ENGINE_OK);
    EXPECT_EQ(engine->RemoveOutputLane(id), ENGINE_OK);
    EXPECT_TRUE(engine->Lanes().Clips().empty());
    EXPECT_EQ(engine->CancelWav(first), ENGINE_BAD_PARAMETER);
    engine->DoCallbacks();
    EXPECT_EQ(cut.ids, (std::vector<int32_t>{playing}));
}

TEST_F(EngineLanes, ClipRequestsThatPlayNothing) {
    const uint32_t id = Output(speaker, 3);
    const std::vector<int16_t> samples(160, 1);
    ClipEnds ends;
    int32_t buffer = -1;
    EXPECT_EQ(engine->PlayWav(4242, Clip(samples, 1, &ends), &buffer), ENGINE_NO_LANE);
    WavSpec badFormat = Clip(samples, 1, &ends);
    badFormat.sample_format = 7;
    // Format 7 is refused by the device, and that result is returned while the out id keeps its
    // -1.
    EXPECT_EQ(engine->PlayWav(id, badFormat, &buffer), ENGINE_BAD_PARAMETER) << "the device's result";
    EXPECT_EQ(buffer, -1);
    EXPECT_EQ(engine->CancelWav(12345), ENGINE_BAD_PARAMETER);

    // Without a buffer id out the clip plays but cannot be cancelled.
    EXPECT_EQ(engine->PlayWav(id, Clip(samples, 1, nullptr), nullptr), ENGINE_OK);
    EXPECT_TRUE(engine->Lanes().Clips().empty());
    engine->PlaybackTick();
    engine->DoCallbacks();
    EXPECT_TRUE(ends.ids.empty());

    // An engine destroyed with a clip end still queued never calls the game.
    ASSERT_EQ(engine->PlayWav(id, Clip(samples, 5, &ends), &buffer), ENGINE_OK);
    EXPECT_EQ(engine->CancelWav(buffer), ENGINE_OK);
    engine.reset();
    EXPECT_TRUE(ends.ids.empty());
}

// Game threads change and read lanes while the playback and capture ticks run on the ticking thread. Run
// under a thread sanitizer to see races; the normal build checks that nothing breaks or deadlocks.
TEST_F(EngineLanes, GameThreadsUseLanesWhileTheTicksRun) {
    const uint32_t out = Output(speaker, 3);
    const uint32_t in = Input(*engine);
    ASSERT_EQ(engine->Start(), ENGINE_OK);
    std::atomic<bool> done{false};
    // The ticker runs playback, capture and engine ticks in a loop until `done`, which is set only
    // after the game threads have joined, so the ticks run for all of their work.
    std::thread ticker([&] {
        while (!done) {
            engine->PlaybackTick();
            manager.TickInputDevices();
            engine->Tick();
        }
    });
    const std::vector<int16_t> samples(160, 1);
    std::vector<std::thread> game;
    // Every game thread changes and reads the same lanes; thread 0 also sets up and removes
    // headset lanes, and thread 1 lists output devices.
    for (int t = 0; t < 3; ++t) {
        game.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                engine->SetVolume(out, 0.5f + 0.1f * float(i % 5));
                engine->SetMute(out, i % 2 == 0);
                (void)engine->GetNoiseLevel(in);
                (void)engine->GetEchoSuppression(in);
                int32_t buffer = 0;
                // A clip is cancelled only when it started, since the buffer id is set only then.
                if (engine->PlayWav(out, Clip(samples, 2, nullptr), &buffer) == ENGINE_OK) engine->CancelWav(buffer);
                uint32_t extra = 0;
                if (t == 0 && engine->SetupOutputLane(headset, 0, 1, &extra) == ENGINE_OK) engine->RemoveOutputLane(extra);
                if (t == 1) manager.GetOutputDevices();
                engine->DoCallbacks();
            }
        });
    }
    for (auto& thread : game) thread.join();
    done = true;
    ticker.join();
    EXPECT_GT(speakerScript->playTicks.load(), 0);
    EXPECT_NE(engine->GetOutputLane(out), nullptr);
    EXPECT_EQ(manager.FindOutputLane(out), engine->GetOutputLane(out));
}

}  // namespace

namespace {

// Game threads list devices while refreshes replace the machine's devices and the capture and playback ticks
// run lanes on them. Run under a thread sanitizer to see races; the normal build checks that every listed
// device stays readable and the lanes keep working on their own clones.
TEST(DeviceRefresh, GameThreadsListWhileRefreshesReplaceDevicesAndTheTicksRun) {
    platform::ManualClock clock;
    platform::ScopedClockSource useClock{clock};
    clock.SetUnixTime(1000000);
    platform::VirtualSoundCard card;
    platform::SoundSystem* previous = platform::SetSoundSystem(&card);
    // The previous fake device manager and sound system are saved and restored after the inner
    // block, so the manager and engine are destroyed before the globals are put back.
    FakeDeviceManager* previousFakes = GetFakeDeviceManager();
    WendClientPrivate::FakeDeviceManagerImpl fakes;
    SetFakeDeviceManager(&fakes);
    {
        WendClientPrivate::DeviceManagerImpl manager(&fakes, nullptr);
        scripted::Services services(manager);
        // Four microphones and a speaker exist before the first Refresh, so there are default
        // devices for the lanes.
        for (int i = 0; i < 4; ++i) card.AddCaptureDevice("Mic " + std::to_string(i));
        card.AddPlaybackDevice("Speakers");
        manager.Refresh();
        auto logger = std::make_shared<Logger>(CRITICAL, nullptr, false, nullptr, nullptr, true);
        auto socket = NetworkSocket::Create(logger.get(), 0);
        auto engine = WendEngine::Create(1, logger, &manager);
        engine->Configure(socket.get());
        uint32_t in = 0, out = 0;
        ASSERT_EQ(engine->AddInputLane(manager.GetDefaultInputDevice(), 0, &in), ENGINE_OK);
        ASSERT_EQ(engine->SetupOutputLane(manager.GetDefaultOutputDevice(), 0, 3, &out), ENGINE_OK);
        ASSERT_EQ(engine->Start(), ENGINE_OK);
        // The lane's device pointer is kept to check that the refreshes never swap it.
        InputDevice* laneDevice = engine->GetInputLane(in)->GetDevice();

        std::atomic<bool> stop{false};
        std::atomic<size_t> seen{0};
        std::atomic<int> passes{0};
        std::thread ticker([&] {
            while (!stop) {
                manager.TickInputDevices();
                engine->PlaybackTick();
                engine->Tick();
                ++passes;
            }
        });
        std::vector<std::thread> readers;
        for (int r = 0; r < 2; ++r) {
            readers.emplace_back([&] {
                while (!stop) {
                    // Each reader counts devices with non-empty names, so `seen` shows that the
                    // listings returned readable devices.
                    for (auto& device : manager.GetInputDevices()) seen += !device->GetName().empty();
                    unsigned count = 0;
                    WendClientPrivate::ICEClient_GetDeviceList(manager, nullptr, &count);
                    if (auto device = manager.GetOutputDevice(manager.GetDefaultOutputDevice()))
                        seen += device->GetId() > 0;
                    (void)engine->GetNoiseLevel(in);
                }
            });
        }
        // Even rounds add a microphone and remove it again; odd rounds keep the added one, so 75
        // devices are added over the 150 refreshes.
        for (int round = 0; round < 150; ++round) {
            const auto id = card.AddCaptureDevice("Mic " + std::to_string(round % 4));
            if (round % 2 == 0) card.RemoveDevice(id);
            manager.Refresh();
            clock.AdvanceMs(10);
        }
        while (seen == 0 || passes < 10) std::this_thread::yield();
        stop = true;
        ticker.join();
        for (auto& reader : readers) reader.join();

        EXPECT_EQ(engine->GetInputLane(in)->GetDevice(), laneDevice) << "the lane keeps its own clone";
        // Every listed device is also the one found by its own id.
        for (auto& device : manager.GetInputDevices()) EXPECT_EQ(manager.GetInputDevice(device->GetId()), device);
        engine.reset();
        EXPECT_EQ(manager.FindInputLane(in), nullptr);
    }
    SetFakeDeviceManager(previousFakes);
    platform::SetSoundSystem(previous);
}

}  // namespace
