// The client engine's device paths: the input path kept or moved with its settings, output paths sharing
// or splitting lanes with their routes and carried settings, render-type conflicts, GetDevice's defaults,
// fake devices chosen as soon as they are made, and WAV clips that play on a path's lane or on a lane of their
// own that goes when the clip ends.

#include "tests/audio/fake/au_file_fixtures.h"
#include "tests/engine/engine_rig.h"
#include "tests/engine/ice_client_rig.h"
#include "tests/support/external_tool.h"
#include "tests/support/start_line.h"
#include "tests/support/watchdog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

class PathsTest : public ClientRig {
protected:
    PathsTest() {
        // NullDevice refreshes the device manager after each fake it makes, so all four are listed
        // before any test chooses them. The first argument is the name and the second picks input
        // (true) or output (false); each one is destroyed when the rig is torn down.
        mic = NullDevice("Paths mic", true);
        otherMic = NullDevice("Paths other mic", true);
        sink = NullDevice("Paths sink", false);
        otherSink = NullDevice("Paths other sink", false);
        // The speakers come from the virtual sound card rather than the fake registry. Listed
        // reads the game-facing device list, which refreshes it, to learn their identifier; the
        // clip tests use them because the NULL sinks play no clips.
        card.AddPlaybackDevice("Clip speakers");
        speakers = Listed("Clip speakers");
    }
    // A started client engine with the input path on mic and both output paths on sink.
    TestClient& Started() {
        // The rig owns the client, so the returned reference stays valid until the rig is torn
        // down or Destroy is called on it.
        TestClient& client = MakeClient();
        client.Start();
        EXPECT_EQ(client.SetDevice(PATH_INPUT, mic, 0, 0), ICE_NO_ERROR);
        // Both output paths are set in one call with the same device and render type, so they
        // share a single lane; the output-path test asserts that both path lanes are equal at the
        // start.
        EXPECT_EQ(client.SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, sink, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
        return client;
    }
    // As another game thread would: lists the devices, makes and destroys a fake device of each kind and moves
    // the fake defaults between the two microphones and the two sinks, calls times, starting with `line`.
    void ChurnDeviceLists(int calls, zeltest::StartLine& line) {
        // This meets the other thread's Arrive on the same start line, so the churn and the reads
        // it races against begin together.
        line.Arrive();
        WendClientPrivate::FakeDeviceManagerImpl& fakes = GlobalFakeDeviceManager();
        std::vector<DeviceInfo> list(64);
        for (int i = 0; i < calls; ++i) {
            DeviceGUID passing{};
            // Even calls work on inputs and odd calls on outputs. For example, i = 0 picks mic, 1
            // picks sink, 2 picks otherMic and 3 picks otherSink, so each default moves every four
            // calls.
            const bool input = i % 2 == 0;
            // The read test expects this fake under the identifier that the NULL device
            // definitions give for the name Passing.
            EXPECT_EQ(ICEClient_CreateFakeNULLDevice(&passing, "Passing", input), ICE_NO_ERROR);
            EXPECT_EQ(input ? fakes.SelectDefaultInput(i % 4 == 0 ? mic : otherMic)
                            : fakes.SelectDefaultOutput(i % 4 == 1 ? sink : otherSink),
                      ICE_NO_ERROR);
            unsigned count = static_cast<unsigned>(list.size());
            EXPECT_EQ(ICEClient_GetDeviceList(list.data(), &count), ICE_NO_ERROR);
            // The passing fake lives only from its creation to this listing, and the refresh then
            // brings the manager's lists up to date without it.
            EXPECT_EQ(ICEClient_DestroyFakeDevice(passing), ICE_NO_ERROR);
            Devices().Refresh();
        }
    }
    DeviceGUID mic, otherMic, sink, otherSink, speakers;
};

// Choosing the device a path already uses logs one warning and returns no error, without releasing
// or remaking the lane.
TEST_F(PathsTest, TheInputDeviceInUseKeepsItsLane) {
    TestClient& client = Started();
    const uint32_t lane = client.InputPathLane();
    ASSERT_NE(lane, 0u);
    const char* line =
        "WARNING [ICEClientCommon::SetDevice]: SetDevice trying to set device to the one currently used, returning";
    // Logged flushes the client's queued lines before counting substrings, so taking the count
    // just before the call isolates the one line this call adds.
    const size_t before = Logged(client, line);
    EXPECT_EQ(client.SetDevice(PATH_INPUT, mic, 0, 0), ICE_NO_ERROR);
    EXPECT_EQ(client.InputPathLane(), lane);
    EXPECT_EQ(Logged(client, line), before + 1);
}

TEST_F(PathsTest, AMovedInputPathTakesItsSettingsToTheNewLane) {
    TestClient& client = Started();
    WendEngine& e = *client.Engine();
    const uint32_t oldLane = client.InputPathLane();
    // The mute and the talk target are set on the old lane, before the move, so the checks after
    // it show what the new lane inherits.
    ASSERT_EQ(client.MuteMic(true), ICE_NO_ERROR);
    const uint8_t targets[1] = {5};
    ASSERT_EQ(client.OnlyTalkInto(targets, 1), ICE_NO_ERROR);

    ASSERT_EQ(client.SetDevice(PATH_INPUT, otherMic, 0, 0), ICE_NO_ERROR);
    const uint32_t newLane = client.InputPathLane();
    EXPECT_NE(newLane, oldLane);
    // The old lane is released from the device manager, not merely left unused.
    EXPECT_EQ(Devices().FindInputLane(oldLane), nullptr);
    ASSERT_NE(Devices().FindInputLane(newLane), nullptr);
    EXPECT_TRUE(e.GetPauseSendAudio(newLane)) << "the muted microphone stays muted";
    // The pending talk targets live on the engine's sender, so they are still {5} after the lane
    // changes.
    EXPECT_EQ(e.Sender().PendingTargets(), TalkTargets{5});

    DeviceInfo info{};
    // GetDevice reports the new device by identifier and by name. A null type pointer is accepted,
    // which suits the input path, since it has no render type.
    ASSERT_EQ(client.GetDevice(PATH_INPUT, &info, nullptr), ICE_NO_ERROR);
    EXPECT_EQ(info.guid, otherMic);
    EXPECT_STREQ(info.name, "Paths other mic");
}

// The echo switch takes no lock, so it reads the input lane while another game thread moves the input path.
TEST_F(PathsTest, EchoSwitchBesideAMovingInputPath) {
    TestClient& client = Started();
    std::atomic<bool> moving{true};
    std::thread mover([&] {
        // The mover starts from mic and alternates, so every call is a real move and never hits
        // the same-device warning.
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(client.SetDevice(PATH_INPUT, i % 2 == 0 ? otherMic : mic, 0, 0), ICE_NO_ERROR);
        }
        moving = false;
    });
    int switches = 0;
    // At least 200 switches are made, and the loop keeps running until the mover finishes, so the
    // switches overlap every move. The value alternates between true and false.
    while (moving || switches < 200) {
        EXPECT_EQ(client.SetEchoSupression(switches % 2 == 0), ICE_NO_ERROR);
        ++switches;
    }
    mover.join();
    // With the path still, the switch reaches the lane in use.
    ASSERT_EQ(client.SetEchoSupression(false), ICE_NO_ERROR);
    EXPECT_FALSE(client.Engine()->GetEchoSuppression(client.InputPathLane()));
    ASSERT_EQ(client.SetEchoSupression(true), ICE_NO_ERROR);
    EXPECT_TRUE(client.Engine()->GetEchoSuppression(client.InputPathLane()));
}

TEST_F(PathsTest, OutputPathsShareSplitAndCarryTheirSettings) {
    TestClient& client = Started();
    WendEngine& e = *client.Engine();
    // Index 0 is the spatial path's lane and index 1 the walkie-talkie path's; both start on the
    // one shared lane.
    const uint32_t shared = client.OutputPathLane(0);
    ASSERT_EQ(client.OutputPathLane(1), shared);

    // The walkie-talkie path renders the sink with type 3: the spatial path alone cannot change that.
    EXPECT_EQ(client.SetDevice(PATH_SPATIAL, sink, 0, RENDER_MONO), ICE_ENGINE_TYPE_CONFLICT);
    // The rejected call leaves the spatial path on its old lane.
    EXPECT_EQ(client.OutputPathLane(0), shared);
    // Both paths together may.
    ASSERT_EQ(client.SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, sink, 0, RENDER_MONO), ICE_NO_ERROR);
    const uint32_t mono = client.OutputPathLane(0);
    EXPECT_EQ(client.OutputPathLane(1), mono);
    EXPECT_NE(mono, shared);
    EXPECT_EQ(Devices().FindOutputLane(shared), nullptr) << "released by both paths";
    int32_t type = 0;
    DeviceInfo info{};
    // With a type pointer, GetDevice also reports the path's render type.
    ASSERT_EQ(client.GetDevice(PATH_WALKIE_TALKIE, &info, &type), ICE_NO_ERROR);
    EXPECT_EQ(type, RENDER_MONO);
    EXPECT_EQ(info.guid, sink);

    // Split: the walkie-talkie path moves to the other sink with its own volume, room mode and mute.
    ASSERT_EQ(client.SetVolume(PATH_WALKIE_TALKIE, 0.75f), ICE_NO_ERROR);
    ASSERT_EQ(client.SetRoomMode(PATH_WALKIE_TALKIE, 2), ICE_NO_ERROR);
    // Mute takes no path argument; after the split, the walkie-talkie lane is checked to be muted.
    ASSERT_EQ(client.Mute(true), ICE_NO_ERROR);
    // Moving only the walkie-talkie path to a different device and type gives it a lane of its
    // own, while the spatial path keeps the mono lane.
    ASSERT_EQ(client.SetDevice(PATH_WALKIE_TALKIE, otherSink, 0, RENDER_51), ICE_NO_ERROR);
    const uint32_t walkie = client.OutputPathLane(1);
    EXPECT_NE(walkie, mono);
    EXPECT_EQ(client.OutputPathLane(0), mono);
    EXPECT_NE(Devices().FindOutputLane(mono), nullptr) << "still held by the spatial path";
    EXPECT_FLOAT_EQ(e.Lanes().Outputs().at(walkie).volume, 0.75f);
    EXPECT_EQ(e.Lanes().Outputs().at(walkie).room_mode, 2u);
    EXPECT_TRUE(e.Lanes().Outputs().at(walkie).muted);
    EXPECT_EQ(e.Lanes().Outputs().at(walkie).render_type, static_cast<uint32_t>(RENDER_51));
    // The routes that RouteOf reports for 2 and 3 now point at the walkie-talkie lane.
    EXPECT_EQ(RouteOf(e, 2), walkie);
    EXPECT_EQ(RouteOf(e, 3), walkie);
    // The default output stays on the mono lane, which the spatial path still holds.
    EXPECT_EQ(e.Lanes().DefaultOutput(), mono);

    // The spatial path moves with the spatial settings, and becomes the default lane.
    ASSERT_EQ(client.SetVolume(PATH_SPATIAL, 0.25f), ICE_NO_ERROR);
    ASSERT_EQ(client.Mute(false), ICE_NO_ERROR);
    // This move makes a new lane for the spatial path. It carries the 0.25 volume and the unmute,
    // and the default output follows it.
    ASSERT_EQ(client.SetDevice(PATH_SPATIAL, speakers, 0, RENDER_VIRTUAL_SPEAKER), ICE_NO_ERROR);
    const uint32_t spatial = client.OutputPathLane(0);
    EXPECT_FLOAT_EQ(e.Lanes().Outputs().at(spatial).volume, 0.25f);
    EXPECT_FALSE(e.Lanes().Outputs().at(spatial).muted);
    EXPECT_EQ(e.Lanes().DefaultOutput(), spatial);
    // The mono lane is freed because neither path holds it any more.
    EXPECT_EQ(Devices().FindOutputLane(mono), nullptr);
    // Exactly two lanes remain. The expected pair is put in ascending order with min and max, to
    // match the order that OutputLaneIdsOf returns.
    EXPECT_EQ(OutputLaneIdsOf(e), (std::vector<uint32_t>{std::min(spatial, walkie), std::max(spatial, walkie)}));
}

// The device manager's lists know a fake device only after a refresh; choosing it must not wait for one.
TEST_F(PathsTest, AFakeDeviceIsChosenAsSoonAsItIsMade) {
    TestClient& client = Started();
    zeltest::TempDir dir;
    const std::string voice = dir.file("voice.au"), played = dir.file("played.au");
    // This writes the voice file that the file-input case reads.
    zeltest::WriteBytes(voice, zeltest::AuBytes(24, 6, 16000, 1, std::vector<float>(16000, 0.25f)));
    struct Case {
        const char* what;
        bool input;
        std::function<ICEError(DeviceGUID*)> make;
    };
    // Inputs come first and outputs last, so the file output is the device still chosen when the
    // play check runs after the loop.
    const Case cases[] = {
        {"NULL input", true, [](DeviceGUID* g) { return ICEClient_CreateFakeNULLDevice(g, "Fresh mic", true); }},
        {"file input", true,
         [&](DeviceGUID* g) { return ICEClient_CreateFakeFileInputDevice(g, nullptr, voice.c_str(), -1); }},
        {"NULL output", false, [](DeviceGUID* g) { return ICEClient_CreateFakeNULLDevice(g, "Fresh sink", false); }},
        {"file output", false,
         [&](DeviceGUID* g) {
             return ICEClient_CreateFakeFileOutputDevice(g, nullptr, played.c_str(), -1, true, -1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceGUID guid{};
        ASSERT_EQ(c.make(&guid), ICE_NO_ERROR);
        // Kept only registers the fake for teardown and does not refresh, so SetDevice has to find
        // a device that the manager's lists do not hold yet.
        Kept(guid);
        if (c.input) {
            ASSERT_EQ(client.SetDevice(PATH_INPUT, guid, 0, 0), ICE_NO_ERROR);
            InputLane* lane = Devices().FindInputLane(client.InputPathLane());
            ASSERT_NE(lane, nullptr);
            // The lane must be driving the fresh device itself, not merely have been accepted.
            EXPECT_EQ(lane->GetDevice()->GetGuid(), guid);
        } else {
            ASSERT_EQ(client.SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, guid, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
            WendClientPrivate::OutputLane* lane = Devices().FindOutputLane(client.OutputPathLane(0));
            ASSERT_NE(lane, nullptr);
            EXPECT_EQ(lane->device->GetGuid(), guid);
        }
    }
    // The engine plays into the file output chosen last.
    const size_t header = zeltest::ReadFile(played).size();
    for (int pass = 0; pass < 30; ++pass) Pass();
    EXPECT_GT(zeltest::ReadFile(played).size(), header);
}

TEST_F(PathsTest, AnUnknownDeviceIsLookedForOnceMoreAfterARefresh) {
    TestClient& client = Started();
    DeviceGUID unknown{};
    // Setting a couple of bytes makes an identifier that matches no device made by the rig or the
    // tests.
    unknown.bytes[0] = 'I';
    unknown.bytes[5] = 0x42;
    const struct {
        PathFlags paths;
        RenderType type;
        const char* notFound;
    } cases[] = {
        {PATH_INPUT, 0, "[WendClientPrivate::DeviceManager::GetInputDevice]: Input device not found by GetInputDevice"},
        {PATH_SPATIAL | PATH_WALKIE_TALKIE, RENDER_HEADPHONE,
         "[WendClientPrivate::DeviceManager::GetOutputDevice]: Output device not found by GetOutputDevice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paths);
        const size_t looks = Logged(client, c.notFound);
        const size_t errors = Logged(client, "ERROR [ICEClientCommon::SetDevice]: Unknown device");
        // Each lookup of the unknown device is logged twice, once before the refresh inside
        // SetDevice and once after it. The error line appears once, and the call returns
        // ICE_INVALID_DEVICE.
        EXPECT_EQ(client.SetDevice(c.paths, unknown, 0, c.type), ICE_INVALID_DEVICE);
        EXPECT_EQ(Logged(client, c.notFound), looks + 2) << "one look before the refresh and one after";
        EXPECT_EQ(Logged(client, "ERROR [ICEClientCommon::SetDevice]: Unknown device"), errors + 1);
    }
}

// A game thread lists the devices while another makes fake devices and chooses each at once, and the ticks
// run: the refresh inside SetDevice (client lock, engine lock, then the device manager's) meets the list's
// refresh (the device manager's lock alone) and the ticks (engine lock, then the device manager's).
TEST_F(PathsTest, ChoosingFreshFakeDevicesBesideDeviceLists) {
    TestClient& client = Started();
    constexpr int kRounds = 40;
    std::atomic<bool> choosing{true};
    std::vector<DeviceGUID> made;
    // Only the chooser writes `made`, and the main thread reads it only after joining, so the
    // vector needs no lock.
    std::thread chooser([&] {
        for (int i = 0; i < kRounds; ++i) {
            DeviceGUID input{}, output{};
            const std::string name = "Racing " + std::to_string(i);
            EXPECT_EQ(ICEClient_CreateFakeNULLDevice(&input, name.c_str(), true), ICE_NO_ERROR);
            EXPECT_EQ(ICEClient_CreateFakeNULLDevice(&output, name.c_str(), false), ICE_NO_ERROR);
            made.push_back(input);
            made.push_back(output);
            EXPECT_EQ(client.SetDevice(PATH_INPUT, input, 0, 0), ICE_NO_ERROR);
            // Each fresh device is chosen right after it is made, without a refresh, so the
            // refresh inside SetDevice is the step that meets the lister's refreshes.
            EXPECT_EQ(client.SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, output, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
        }
        choosing = false;
    });
    std::thread lister([&] {
        std::vector<DeviceInfo> list(256);
        while (choosing) {
            unsigned count = static_cast<unsigned>(list.size());
            EXPECT_EQ(ICEClient_GetDeviceList(list.data(), &count), ICE_NO_ERROR);
        }
    });
    while (choosing) Pass();
    chooser.join();
    lister.join();
    // The fakes are registered with the rig only after both threads have joined, so the rig's own
    // list is never touched concurrently.
    for (const DeviceGUID& guid : made) Kept(guid);
}

// What a game may read of a device: the name ends inside its field and is one the device had, and the
// identifier is the one of that name.
void ExpectWholeRecord(const DeviceInfo& info, const std::map<std::string, DeviceGUID>& named) {
    // The terminator is found within the field before the name is used as a C string in the lookup
    // below.
    ASSERT_NE(std::memchr(info.name, 0, sizeof info.name), nullptr) << "the name runs off its field";
    const auto found = named.find(info.name);
    ASSERT_NE(found, named.end()) << info.name;
    EXPECT_EQ(info.guid, found->second) << info.name;
    // The system-default flag must be 0 or 1.
    EXPECT_LE(info.system_default, 1u);
}

// A game reads the current devices of a started client engine, and of one made only for the query (whose
// records are the defaults'), while another thread lists the devices, makes and destroys fake devices and
// moves the fake defaults: every list refresh rewrites the flags of the listed devices the reads describe.
TEST_F(PathsTest, CurrentDevicesBesideDeviceListRefreshes) {
    const zeltest::Watchdog watchdog("current devices beside device-list refreshes");
    TestClient& client = Started();
    // The bare client is never started, so GetDevice reports whatever the defaults are. Because
    // the churn moves those defaults, its maps allow every device that could be a default,
    // including Passing.
    TestClient& bare = MakeClient();
    const DeviceGUID passingIn = WendClientPrivate::NULLInputDeviceDef("Passing").guid;
    const DeviceGUID passingOut = WendClientPrivate::NULLOutputDeviceDef("Passing").guid;
    const std::map<std::string, DeviceGUID> inputs = {
        {"Paths mic", mic}, {"Paths other mic", otherMic}, {"Passing", passingIn}};
    const std::map<std::string, DeviceGUID> outputs = {
        {"Paths sink", sink}, {"Paths other sink", otherSink}, {"Clip speakers", speakers}, {"Passing", passingOut}};
    constexpr int kCalls = 300;
    // The start line is made for two parties: the main thread and the lister.
    zeltest::StartLine together(2);
    std::thread lister([&] { ChurnDeviceLists(kCalls, together); });

    auto current = [](TestClient& c, PathFlags paths) {
        DeviceInfo info{};
        EXPECT_EQ(c.GetDevice(paths, &info, nullptr), ICE_NO_ERROR);
        return info;
    };
    together.Arrive();
    for (int i = 0; i < kCalls; ++i) {
        // The started client's paths never move, so its records must name exactly mic and sink.
        // Odd and even rounds alternate between the spatial and walkie-talkie paths.
        ExpectWholeRecord(current(client, PATH_INPUT), {{"Paths mic", mic}});
        ExpectWholeRecord(current(client, i % 2 ? PATH_SPATIAL : PATH_WALKIE_TALKIE), {{"Paths sink", sink}});
        ExpectWholeRecord(current(bare, PATH_INPUT), inputs);
        ExpectWholeRecord(current(bare, PATH_SPATIAL), outputs);
    }
    lister.join();
}

// Client engines start, taking the default devices, while another thread refreshes the lists that rewrite them.
TEST_F(PathsTest, EnginesStartOnTheDefaultsBesideDeviceListRefreshes) {
    const zeltest::Watchdog watchdog("engines starting beside device-list refreshes");
    // These maps have no Passing and no speakers: a started engine's record must name one of the
    // two mics or one of the two sinks.
    const std::map<std::string, DeviceGUID> inputs = {{"Paths mic", mic}, {"Paths other mic", otherMic}};
    const std::map<std::string, DeviceGUID> outputs = {{"Paths sink", sink}, {"Paths other sink", otherSink}};
    constexpr int kEngines = 40;
    zeltest::StartLine together(2);
    // The lister gets four churn calls per engine, 160 in all, so the defaults keep moving while
    // every engine starts.
    std::thread lister([&] { ChurnDeviceLists(kEngines * 4, together); });
    together.Arrive();
    for (int i = 0; i < kEngines; ++i) {
        TestClient& client = MakeClient();
        EXPECT_EQ(client.Start(), ICE_NO_ERROR);
        DeviceInfo info{};
        EXPECT_EQ(client.GetDevice(PATH_INPUT, &info, nullptr), ICE_NO_ERROR);
        ExpectWholeRecord(info, inputs);
        EXPECT_EQ(client.GetDevice(PATH_SPATIAL, &info, nullptr), ICE_NO_ERROR);
        ExpectWholeRecord(info, outputs);
        // Each engine is destroyed before the next one is made, so only one started engine exists
        // at a time.
        Destroy(client);
    }
    lister.join();
}

TEST_F(PathsTest, GetDeviceOnAClientMadeOnlyForTheQueryReportsTheDefaults) {
    TestClient& client = MakeClient();
    DeviceInfo info{};
    int32_t type = 0;
    // This client has no Start, so GetDevice reports the device manager's current default input,
    // along with the manager's system-default flag for it.
    ASSERT_EQ(client.GetDevice(PATH_INPUT, &info, &type), ICE_NO_ERROR);
    auto defaultInput = Devices().GetInputDevice(Devices().GetDefaultInputDevice());
    ASSERT_NE(defaultInput, nullptr);
    EXPECT_EQ(info.guid, defaultInput->GetGuid());
    EXPECT_EQ(info.system_default, defaultInput->managerFlags[WendClientPrivate::kSystemDefaultFlag]);
    ASSERT_EQ(client.GetDevice(PATH_SPATIAL, &info, &type), ICE_NO_ERROR);
    EXPECT_EQ(info.guid, Devices().GetOutputDevice(Devices().GetDefaultOutputDevice())->GetGuid());
    EXPECT_EQ(type, RENDER_HEADPHONE) << "a path without a lane reports 3";
}

// ClipEnd collects the ids that clip completions report. Record is static so that it fits the
// completion pointer, and it gets the collector back through the user pointer.
struct ClipEnd {
    std::vector<int32_t> ids;
    static void Record(int32_t id, void* self) { static_cast<ClipEnd*>(self)->ids.push_back(id); }
};

// Clip builds on MonoClip, adding the id output and a completion that appends to `end`.
WavSpec Clip(const DeviceGUID& device, const std::vector<int16_t>& samples, ClipEnd* end, int32_t* idOut) {
    WavSpec spec = MonoClip(device, samples);
    spec.buffer_id_out = idOut;
    spec.completion = &ClipEnd::Record;
    spec.user = end;
    return spec;
}

TEST_F(PathsTest, ClipArgumentChecks) {
    TestClient& client = Started();
    const std::vector<int16_t> samples(160, 1000);
    ClipEnd end;
    DeviceGUID unknown{};
    unknown.bytes[3] = 0x77;
    struct Case {
        const char* what;
        void (*change)(WavSpec&);
        ICEError result;
        const char* line;
    };
    // Each case changes one field of an otherwise valid mono clip, and expects the given result
    // and one more log line containing the given text.
    const Case cases[] = {
        {"null data", [](WavSpec& s) { s.data = nullptr; }, ICE_INVALID_PARAMETER, "Invalid wav data or spec"},
        {"no bytes", [](WavSpec& s) { s.data_size = 0; }, ICE_INVALID_PARAMETER, "Invalid wav data or spec"},
        {"no channels", [](WavSpec& s) { s.channels = 0; }, ICE_INVALID_PARAMETER, "Invalid wav data or spec"},
        {"clip value 0", [](WavSpec& s) { s.clip_value = 0; }, ICE_INVALID_PARAMETER, "Invalid wav data or spec"},
        {"rate 22050", [](WavSpec& s) { s.sample_rate = 22050; }, ICE_INVALID_PARAMETER,
         "Unsupported wav sampling rate: 22050"},
        {"rate 0", [](WavSpec& s) { s.sample_rate = 0; }, ICE_INVALID_PARAMETER, "Unsupported wav sampling rate: 0"},
        {"format 2", [](WavSpec& s) { s.sample_format = 2; }, ICE_INVALID_PARAMETER, "Invalid wav data format: 2"},
    };
    // The lanes are captured before any call, so the final check proves that no rejected clip made
    // a lane.
    const auto lanes = OutputLaneIdsOf(*client.Engine());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WavSpec spec = Clip(speakers, samples, &end, nullptr);
        c.change(spec);
        // Flushing before taking the count means lines left over from earlier cases are already in
        // the log, so each case adds exactly one.
        Flush(client);
        const size_t before = log.Count(c.line);
        EXPECT_EQ(client.PlayWav(spec), c.result);
        EXPECT_EQ(Logged(client, c.line), before + 1);
    }
    WavSpec spec = Clip(unknown, samples, &end, nullptr);
    EXPECT_EQ(client.PlayWav(spec), ICE_INVALID_DEVICE);
    // The earlier cases log no line with this text, so exactly one is expected.
    EXPECT_EQ(Logged(client, "ERROR [ICEClientCommon::PlayWav]: Unknown device"), 1u);
    EXPECT_EQ(OutputLaneIdsOf(*client.Engine()), lanes) << "no lane was made";
}

TEST_F(PathsTest, AClipOnAnUnusedDeviceGetsItsOwnLaneWhichGoesWhenTheClipEnds) {
    TestClient& client = Started();
    WendEngine& e = *client.Engine();
    // Both paths share the sink, so there is a single lane before the clip.
    const std::vector<uint32_t> pathLanes = OutputLaneIdsOf(e);
    ASSERT_EQ(pathLanes.size(), 1u);

    const std::vector<int16_t> samples(1600, 3000);  // 0.1 s
    ClipEnd end;
    int32_t id = 0;
    ASSERT_EQ(client.PlayWav(Clip(speakers, samples, &end, &id)), ICE_NO_ERROR);
    // A clip that plays sets a nonzero id through buffer_id_out.
    ASSERT_NE(id, 0);
    const std::vector<uint32_t> withClip = OutputLaneIdsOf(e);
    ASSERT_EQ(withClip.size(), 2u);
    // The clip's lane is taken as the last id in the list, the one that appeared with the clip.
    const uint32_t clipLane = withClip.back();
    ASSERT_NE(Devices().FindOutputLane(clipLane), nullptr);
    EXPECT_EQ(e.Lanes().Outputs().at(clipLane).render_type, static_cast<uint32_t>(RENDER_MONO))
        << "one channel renders mono";

    // The loop runs up to 300 passes, 3 s on the clock, stopping once the completion arrives.
    // DoCallbacks delivers completions on this thread.
    for (int pass = 0; pass < 300 && end.ids.empty(); ++pass) {
        Pass();
        client.DoCallbacks();
    }
    ASSERT_EQ(end.ids, std::vector<int32_t>{id});
    EXPECT_EQ(OutputLaneIdsOf(e), pathLanes);
    EXPECT_EQ(Devices().FindOutputLane(clipLane), nullptr);
    // Twenty more passes with callbacks check that the completion does not fire a second time.
    for (int pass = 0; pass < 20; ++pass) {
        Pass();
        client.DoCallbacks();
    }
    EXPECT_EQ(end.ids.size(), 1u) << "ended once";
}

TEST_F(PathsTest, AClipOnAPathDeviceUsesThePathLaneAndACancelledClipEndsToo) {
    TestClient& client = Started();
    // The spatial path is moved onto the speakers so that the clip's device is in use by a path.
    ASSERT_EQ(client.SetDevice(PATH_SPATIAL, speakers, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
    WendEngine& e = *client.Engine();
    const std::vector<uint32_t> lanes = OutputLaneIdsOf(e);
    const uint32_t spatial = client.OutputPathLane(0);

    // At 16 kHz the clip is long enough to still be playing after one pass, so the end seen below
    // must come from the cancel.
    const std::vector<int16_t> samples(16000, 3000);  // 1 s
    ClipEnd end;
    int32_t id = 0;
    ASSERT_EQ(client.PlayWav(Clip(speakers, samples, &end, &id)), ICE_NO_ERROR);
    EXPECT_EQ(OutputLaneIdsOf(e), lanes) << "no lane of its own";
    Pass();
    client.DoCallbacks();
    EXPECT_TRUE(end.ids.empty());
    // The cancelled clip reports its end on the next DoCallbacks, without another tick pass.
    ASSERT_EQ(client.CancelWav(id), ICE_NO_ERROR);
    client.DoCallbacks();
    EXPECT_EQ(end.ids, std::vector<int32_t>{id});
    EXPECT_EQ(client.OutputPathLane(0), spatial);
    EXPECT_NE(Devices().FindOutputLane(spatial), nullptr) << "the path keeps its lane";
}

TEST_F(PathsTest, AClipThatCannotPlayLeavesNoLaneBehind) {
    TestClient& client = Started();
    WendEngine& e = *client.Engine();
    const std::vector<uint32_t> lanes = OutputLaneIdsOf(e);
    const std::vector<int16_t> samples(160, 1000);
    ClipEnd end;
    // The id starts at a value a clip would not be given, so an untouched id shows that no clip
    // was made.
    int32_t id = -5;
    // The other sink is a NULL device, which plays no clips.
    EXPECT_EQ(client.PlayWav(Clip(otherSink, samples, &end, &id)), ICE_NO_ERROR);
    EXPECT_EQ(id, -5) << "no clip, no id";
    EXPECT_EQ(OutputLaneIdsOf(e), lanes);
}

TEST_F(PathsTest, CleanupCancelsHeldClipsAndGivesBackTheirLanes) {
    // This client is owned by the test, not the rig, so the test controls when Cleanup and the
    // deletion happen.
    auto client = std::make_unique<TestClient>();
    client->Start();
    ASSERT_EQ(client->SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, sink, 0, RENDER_HEADPHONE), ICE_NO_ERROR);
    const std::vector<int16_t> samples(16000, 3000);
    ClipEnd end;
    int32_t id = 0;
    // The paths are on the sink, so the clip on the speakers gets a lane of its own.
    ASSERT_EQ(client->PlayWav(Clip(speakers, samples, &end, &id)), ICE_NO_ERROR);
    const uint32_t clipLane = OutputLaneIdsOf(*client->Engine()).back();
    ASSERT_NE(Devices().FindOutputLane(clipLane), nullptr);
    // Cleanup cancels the held clip and gives its lane back, leaving the engine with no lanes
    // before the client is deleted.
    client->Cleanup();
    EXPECT_EQ(Devices().FindOutputLane(clipLane), nullptr);
    EXPECT_TRUE(OutputLaneIdsOf(*client->Engine()).empty()) << "nothing for the engine's deletion";
    client.reset();
    // One tick pass runs after the client is gone.
    Pass();
}

}  // namespace
