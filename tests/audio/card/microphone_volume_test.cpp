/*
 * Tests microphone-volume get, set, adjust and raise against a virtual capture mixer installed as
 * the process's capture mixer system. A device has two views of its level: an endpoint level as a
 * float from 0 to 1, and wave-in mixer layouts whose volume controls have their own ranges.
 * LevelProbe sets both views to the same percentage and reads back whichever one the active path
 * wrote. Later tests count how often the sound cards or devices are listed per operation. For this
 * they use a PCM source that counts walks under the ALSA capture mixer, and a wrapper mixer that
 * counts listings and hands out an operation-scoped mixer that counts nothing further.
 */
#include "audio/card/microphone_volume.h"

#include "platform/alsa_sound_system.h"
#include "platform/capture_mixer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace {

using platform::MixerControl;
using platform::MixerDestination;
using platform::MixerLine;
using platform::VirtualCaptureMixer;
using platform::WaveInMixer;

// Installs its mixer as the capture mixer system for its lifetime. mixer is declared before
// previous_, so it is already constructed when its address is installed.
class InstalledMixer {
public:
    InstalledMixer() : previous_(platform::SetCaptureMixerSystem(&mixer)) {}
    // Restores the previous system in the destructor body, before mixer itself is destroyed.
    ~InstalledMixer() { platform::SetCaptureMixerSystem(previous_); }
    VirtualCaptureMixer mixer;

private:
    platform::CaptureMixerSystem* previous_;
};

// Builds a volume-type control with the given id, range and current value.
MixerControl Volume(uint32_t id, uint32_t minimum, uint32_t maximum, uint32_t value) {
    MixerControl control;
    control.id = id;
    control.type = platform::kMixerControlVolume;
    control.minimum = minimum;
    control.maximum = maximum;
    control.value = value;
    return control;
}

// Builds a mixer line of the given component type, carrying the given controls.
MixerLine Line(uint32_t type, const std::string& name, std::vector<MixerControl> controls) {
    MixerLine line;
    line.componentType = type;
    line.name = name;
    line.controls = std::move(controls);
    return line;
}

// A wave-in mixer whose microphone volume runs from 0 to 100, so control values are percentages.
WaveInMixer PercentMixer(const std::string& name, uint32_t value) {
    // Holds one wave-in destination with no controls of its own and one microphone source, whose
    // volume control has id 11. Written and the tests read control 11 back.
    WaveInMixer mixer;
    mixer.productName = name;
    MixerDestination destination;
    destination.line = Line(platform::kMixerLineDstWaveIn, "Recording", {});
    destination.sources.push_back(Line(platform::kMixerLineSrcMicrophone, "Mic", {Volume(11, 0, 100, value)}));
    mixer.destinations.push_back(destination);
    return mixer;
}

// Returns 0 when the read fails; the EXPECT records that failure as a test failure.
uint32_t ControlValue(VirtualCaptureMixer& mixer, uint32_t device, uint32_t id) {
    uint32_t value = 0;
    EXPECT_TRUE(mixer.GetControlValue(device, id, &value));
    return value;
}

// Sets the level both views read as `percent` and reports which percentage the adjustment wrote (-1: none).
struct LevelProbe {
    InstalledMixer installed;
    // Each probe owns a fresh installed mixer, with "Mic A" as its only device.
    uint32_t device = installed.mixer.AddDevice("Mic A");

    void Set(int32_t percent) {
        // Stores percent + 0.5 as the endpoint level, so a read that truncates still gives percent
        // despite float rounding. For example, 47 is stored as 0.475, which reads back as 47.
        installed.mixer.SetVolume(device, (float(percent) + 0.5f) / 100.0f);
        installed.mixer.SetMixerLayout(device, PercentMixer("Mic A", uint32_t(percent)));
    }
    // Returns -1 when nothing was written. On the endpoint path it returns the whole percent p
    // whose float p/100 exactly equals the stored level, or -2 when no such p exists. Otherwise it
    // returns the raw value of control 11, which is a percentage in PercentMixer's 0–100 range.
    int32_t Written() {
        if (installed.mixer.WriteCount() == 0) return -1;
        if (UsesEndpointVolumePath()) {
            const float level = installed.mixer.GetVolume(device);
            for (int32_t p = 0; p <= 100; ++p) {
                if (float(p) / 100.0f == level) return p;
            }
            return -2;
        }
        return int32_t(ControlValue(installed.mixer, device, 11));
    }
};

// Examples: lowering 50 by 0.95 gives 47.5, which is written as 47. Raising 79 by 1.05 gives about
// 83, which is written as the high bound, 80. Raising 0 or 1 writes the low bound, 20.
TEST(MicrophoneVolume, AdjustFollowsTheLoweringAndRaisingTables) {
    struct Case {
        float factor, low, high;
        int32_t from;
        int32_t written;  // -1: nothing written
    } cases[] = {
        {0.95f, 0.2f, 1.0f, 50, 47}, {0.95f, 0.2f, 1.0f, 100, 94}, {0.95f, 0.2f, 1.0f, 21, 20},
        {0.95f, 0.2f, 1.0f, 20, -1}, {0.95f, 0.2f, 1.0f, 5, -1},   {1.05f, 0.2f, 0.8f, 50, 52},
        {1.05f, 0.2f, 0.8f, 19, 20}, {1.05f, 0.2f, 0.8f, 1, 20},   {1.05f, 0.2f, 0.8f, 0, 20},
        {1.05f, 0.2f, 0.8f, 79, 80}, {1.05f, 0.2f, 0.8f, 80, -1},  {1.05f, 0.2f, 0.8f, 95, -1},
        {1.05f, 0.2f, 0.8f, 20, -1},
        // Clamps of the written percentage: 100 or more becomes 99, below 1 becomes 1.
        {1.5f, 0.0f, 1.0f, 90, 99},  {0.001f, 0.0f, 1.0f, 50, 1},
        // Arguments that make the call do nothing.
        {1.0f, 0.2f, 0.8f, 50, -1},  {-0.5f, 0.2f, 0.8f, 50, -1},  {1.05f, 0.9f, 0.8f, 50, -1},
        {1.05f, -0.1f, 0.8f, 50, -1}, {1.05f, 0.2f, 1.1f, 50, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.factor << " " << c.low << " " << c.high << " from " << c.from);
        LevelProbe probe;
        probe.Set(c.from);
        // Confirms the probe's level reads back unchanged through whichever path is active, before
        // the adjustment is applied.
        ASSERT_EQ(GetMicrophoneVolume("Mic A"), c.from);
        AdjustMicrophoneVolume("Mic A", c.factor, c.low, c.high);
        EXPECT_EQ(probe.Written(), c.written);
    }
}

TEST(MicrophoneVolume, RaiseLiftsToTheFraction) {
    struct Case {
        float fraction;
        int32_t from;
        int32_t written;
    } cases[] = {{0.3f, 25, 30}, {0.3f, 40, -1}, {0.0f, 10, -1}, {1.0f, 10, -1}, {-0.2f, 10, -1}, {1.5f, 10, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fraction << " from " << c.from);
        LevelProbe probe;
        probe.Set(c.from);
        RaiseMicrophoneVolume("Mic A", c.fraction);
        EXPECT_EQ(probe.Written(), c.written);
    }
}

TEST(MicrophoneVolume, UnknownNameReadsMinusOneAndWritesNothing) {
    InstalledMixer installed;
    installed.mixer.AddDevice("Mic A");
    // Both paths are tried through function pointers with the same unknown name.
    for (auto get : {&EndpointGetMicrophoneVolume, &MixerGetMicrophoneVolume}) EXPECT_EQ(get("Mic B"), -1);
    EndpointSetMicrophoneVolume("Mic B", 10);
    MixerSetMicrophoneVolume("Mic B", 10);
    AdjustMicrophoneVolume("Mic B", 0.95f, 0.2f, 1.0f);
    // Neither the sets nor the adjustment reached the device, since no write was counted.
    EXPECT_EQ(installed.mixer.WriteCount(), 0u);
}

TEST(MicrophoneVolume, EndpointPathMatchesNamesAsUtf8AndTruncates) {
    InstalledMixer installed;
    // The name carries multi-byte UTF-8 characters, which the endpoint path must match against the
    // device's UTF-16 friendly name.
    const std::string name = "Mikrofon (Zo\xC3\xAB) \xE2\x80\x93 USB";
    installed.mixer.AddDevice("Other");
    // Adds a second device with an endpoint level of 0.5, so the name match has to skip "Other".
    const uint32_t device = installed.mixer.AddDevice(name, 0.5f);
    EXPECT_EQ(EndpointGetMicrophoneVolume(name), 50);
    // Bytes taken one by one (Latin-1) name another device.
    EXPECT_EQ(EndpointGetMicrophoneVolume("Mikrofon (Zo\xEB) \x96 USB"), -1);
    // 47 % is written as the float 0.47f exactly, with no half-percent offset.
    EndpointSetMicrophoneVolume(name, 47);
    EXPECT_EQ(installed.mixer.GetVolume(device), 0.47f);
    // 0.47f lies just below 0.47: the read-back truncates to one percent less.
    EXPECT_EQ(EndpointGetMicrophoneVolume(name), 46);
    // Each failure is turned on alone and cleared before the next, so each -1 comes from a single
    // failing step.
    installed.mixer.SetFailure(VirtualCaptureMixer::kEnumerateEndpoints, true);
    EXPECT_EQ(EndpointGetMicrophoneVolume(name), -1);
    installed.mixer.SetFailure(VirtualCaptureMixer::kEnumerateEndpoints, false);
    installed.mixer.SetFailure(VirtualCaptureMixer::kReadEndpointName, true);
    EXPECT_EQ(EndpointGetMicrophoneVolume(name), -1);
    installed.mixer.SetFailure(VirtualCaptureMixer::kReadEndpointName, false);
    installed.mixer.SetFailure(VirtualCaptureMixer::kReadEndpointVolume, true);
    EXPECT_EQ(EndpointGetMicrophoneVolume(name), -1);
}

// Two devices share one name: reads and writes go only to the first, and the second keeps 70.
TEST(MicrophoneVolume, MixerPathUsesTheFirstDeviceOfTheNameAndTheControlRange) {
    InstalledMixer installed;
    const uint32_t first = installed.mixer.AddDevice("Mic A");
    const uint32_t second = installed.mixer.AddDevice("Mic A");
    installed.mixer.SetMixerLayout(first, PercentMixer("Mic A", 30));
    installed.mixer.SetMixerLayout(second, PercentMixer("Mic A", 70));
    EXPECT_EQ(MixerGetMicrophoneVolume("Mic A"), 30);
    MixerSetMicrophoneVolume("Mic A", 55);
    EXPECT_EQ(ControlValue(installed.mixer, first, 11), 55u);
    EXPECT_EQ(ControlValue(installed.mixer, second, 11), 70u);

    // Through the shared volume of the default layout (0 to 65535): 50 % writes 32767, which reads 49 %.
    InstalledMixer plain;
    // No layout is set here, so the default layout's shared volume control, with range 0 to 65535,
    // is used. This mixer is installed over installed and is restored first when the scope ends.
    const uint32_t device = plain.mixer.AddDevice("Plain");
    MixerSetMicrophoneVolume("Plain", 50);
    // 50 % of 65535 is 32767.5, which truncates to 32767.
    EXPECT_EQ(ControlValue(plain.mixer, device, VirtualCaptureMixer::kVolumeControlId), 32767u);
    // 32767 × 100 / 65535 is about 49.998, which truncates to 49.
    EXPECT_EQ(MixerGetMicrophoneVolume("Plain"), 49);
}

TEST(MicrophoneVolume, MixerRangesUseWideProductsAndEmptyRangesReadZero) {
    struct Case {
        uint32_t minimum, maximum, value;
        int32_t setPercent;
        uint32_t expectWritten;
        int32_t expectRead;
    } cases[] = {
        {0, 0xFFFFFFFFu, 0, 99, 4252017622u, 98},  // 99 x range does not fit 32 bits
        {1000, 2000, 1000, 25, 1250, 25},
        {500, 500, 500, 40, 500, 0},  // no range: reads 0, writes the only value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximum);
        InstalledMixer installed;
        const uint32_t device = installed.mixer.AddDevice("Mic");
        WaveInMixer mixer = PercentMixer("Mic", c.value);
        // Replaces the percent control with the case's range while keeping id 11, so ControlValue
        // still finds it.
        mixer.destinations[0].sources[0].controls[0] = Volume(11, c.minimum, c.maximum, c.value);
        installed.mixer.SetMixerLayout(device, mixer);
        MixerSetMicrophoneVolume("Mic", c.setPercent);
        EXPECT_EQ(ControlValue(installed.mixer, device, 11), c.expectWritten);
        EXPECT_EQ(MixerGetMicrophoneVolume("Mic"), c.expectRead);
    }
}

TEST(MicrophoneVolume, MixerPathFollowsTheSelectedRecordingSource) {
    InstalledMixer installed;
    const uint32_t device = installed.mixer.AddDevice("Card");
    WaveInMixer mixer;
    mixer.productName = "Card";
    // Component type 4 is not wave-in, so this destination and its volume are not used.
    MixerDestination playback;  // not a wave-in destination: skipped
    playback.line = Line(4, "Playback", {Volume(1, 0, 100, 0)});
    MixerDestination recording;
    recording.line = Line(platform::kMixerLineDstWaveIn, "Recording", {});
    recording.sources.push_back(Line(0x1001, "CD", {Volume(10, 0, 100, 0)}));  // not a capture kind
    recording.sources.push_back(Line(platform::kMixerLineSrcMicrophone, "Mic", {Volume(11, 0, 100, 0)}));
    recording.sources.push_back(Line(platform::kMixerLineSrcLine, "Line In", {Volume(12, 0, 100, 0)}));
    mixer.destinations = {playback, recording};
    installed.mixer.SetMixerLayout(device, mixer);
    // With no selector, the first source of a capture kind, Mic, supplies the control.
    EXPECT_EQ(FindMixerVolumeControl(device), 11);

    // A mux selector on the recording destination line lists Mic and Line In, with item values {0,
    // 1}; the test expects Line In to be the selected item.
    MixerControl select;
    select.id = 20;
    select.type = platform::kMixerControlMux;
    select.itemNames = {"Mic", "Line In"};
    select.itemValues = {0, 1};
    mixer.destinations[1].line.controls = {select};
    installed.mixer.SetMixerLayout(device, mixer);
    // The selection is resolved from the layout together with the destination line that carries
    // the mux.
    const SelectedSource selected = FindSelectedRecordingSource(mixer, mixer.destinations[1].line);
    EXPECT_EQ(selected.index, 1);
    EXPECT_EQ(selected.name, "Line In");
    // Following the selected source, the volume comes from Line In's control 12.
    EXPECT_EQ(FindMixerVolumeControl(device), 12);

    // A volume on the destination line itself comes before every source.
    mixer.destinations[1].line.controls = {Volume(30, 0, 100, 0)};
    // A volume control on the destination line replaces the mux, and its id 30 wins over every
    // source control.
    installed.mixer.SetMixerLayout(device, mixer);
    EXPECT_EQ(FindMixerVolumeControl(device), 30);

    // When the mixer cannot be opened, the control lookup and the mixer read both give -1.
    installed.mixer.SetFailure(VirtualCaptureMixer::kOpenMixer, true);
    EXPECT_EQ(FindMixerVolumeControl(device), -1);
    EXPECT_EQ(MixerGetMicrophoneVolume("Card"), -1);
}

TEST(MicrophoneVolume, LongProductNamesAreCutAndNeverMatch) {
    InstalledMixer installed;
    // A 40-character name: the mixer path never matches it, while the endpoint path still finds
    // the device at its default 0.5 level.
    const std::string name(40, 'x');
    installed.mixer.AddDevice(name);
    EXPECT_EQ(MixerGetMicrophoneVolume(name), -1);
    EXPECT_EQ(EndpointGetMicrophoneVolume(name), 50);
}

TEST(MicrophoneVolume, MuteIsKeptPerDeviceAndShownAsAMixerControl) {
    InstalledMixer installed;
    const uint32_t a = installed.mixer.AddDevice("A");
    const uint32_t b = installed.mixer.AddDevice("B");
    // Muting b leaves a untouched. The mute shows up as control kMuteControlId with value 1, and
    // writing 0 to that control clears the mute.
    installed.mixer.SetMute(b, true);
    EXPECT_FALSE(installed.mixer.GetMute(a));
    EXPECT_EQ(ControlValue(installed.mixer, b, VirtualCaptureMixer::kMuteControlId), 1u);
    ASSERT_TRUE(installed.mixer.SetControlValue(b, VirtualCaptureMixer::kMuteControlId, 0));
    EXPECT_FALSE(installed.mixer.GetMute(b));
}

// The sound layer's capture devices as the capture mixer sees them: four devices whose PCMs no card's mixer
// steers, and a count of the walks over the cards that listing them stands for.
class CountedCardWalks final : public platform::CapturePcmSource {
public:
    // Each call counts as one walk over the cards. It returns four capture PCMs named "Mic 0" to
    // "Mic 3" with PCM names counted0 to counted3.
    std::vector<platform::ListedPcm> CapturePcms() override {
        walks.fetch_add(1);
        std::vector<platform::ListedPcm> list(4);
        for (size_t i = 0; i < list.size(); ++i) {
            list[i].info.name = "Mic " + std::to_string(i);
            list[i].pcmName = "counted" + std::to_string(i);
        }
        return list;
    }
    // Atomic because operations on several threads call CapturePcms at the same time.
    std::atomic<int> walks{0};
};

struct MeteredMixer {
    // Declared before the mixer that holds a reference to it, and both exist before the mixer is
    // installed.
    CountedCardWalks cards;
    platform::AlsaCaptureMixer mixer{cards};
    platform::CaptureMixerSystem* previous = platform::SetCaptureMixerSystem(&mixer);
    ~MeteredMixer() { platform::SetCaptureMixerSystem(previous); }
};

// Every lookup of one operation (device names, each wave-in mixer, the volume control, the level) comes
// from one walk over the sound cards, also for the last device of the list.
TEST(MicrophoneVolume, EveryOperationWalksTheSoundCardsOnce) {
    MeteredMixer metered;
    const std::string last = "Mic 3";
    const struct {
        const char* name;
        std::function<void()> run;
    } operations[] = {
        {"get", [&] { EXPECT_EQ(GetMicrophoneVolume(last), -1); }},
        {"set", [&] { SetMicrophoneVolume(last, 40); }},
        {"adjust", [&] { AdjustMicrophoneVolume(last, 0.95f, 0.2f, 1.0f); }},
        {"raise", [&] { RaiseMicrophoneVolume(last, 0.3f); }},
        {"endpoint get", [&] { EXPECT_EQ(EndpointGetMicrophoneVolume(last), -1); }},
        {"endpoint set", [&] { EndpointSetMicrophoneVolume(last, 40); }},
        {"mixer get", [&] { EXPECT_EQ(MixerGetMicrophoneVolume(last), -1); }},
        {"mixer set", [&] { MixerSetMicrophoneVolume(last, 40); }},
        {"volume control", [&] { EXPECT_EQ(FindMixerVolumeControl(3), -1); }},
    };
    for (const auto& operation : operations) {
        // The counter is reset before each operation, so every operation is checked for exactly
        // one walk of its own.
        metered.cards.walks = 0;
        operation.run();
        EXPECT_EQ(metered.cards.walks.load(), 1) << operation.name;
    }
    // A call outside an operation lists the devices for itself.
    metered.cards.walks = 0;
    EXPECT_EQ(metered.mixer.EndpointCount(), 4);
    platform::WaveInMixer wanted;
    // Opening wave-in mixer 3 directly fails, and together with EndpointCount that makes two
    // separate walks.
    EXPECT_FALSE(metered.mixer.OpenWaveInMixer(3, &wanted));
    EXPECT_EQ(metered.cards.walks.load(), 2);
}

// The capture tick's adjustments and a device's raise run on different threads: each operation takes its
// own listing, and none sees another's.
TEST(MicrophoneVolume, OperationsOnSeveralThreadsEachWalkOnce) {
    MeteredMixer metered;
    constexpr int kThreads = 4, kRounds = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread works on its own device name, and captures t by value so it keeps its own
        // index.
        threads.emplace_back([t] {
            const std::string name = "Mic " + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                AdjustMicrophoneVolume(name, 1.05f, 0.2f, 0.8f);
                RaiseMicrophoneVolume(name, 0.3f);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Four threads × 50 rounds × 2 operations = 400 walks, which is exactly one per operation.
    EXPECT_EQ(metered.cards.walks.load(), kThreads * kRounds * 2);
}

// A capture mixer over a virtual one that lists the devices as a real one does: for every call made to it
// directly, and once for the mixer it makes for an operation, whose calls list nothing more.
class ListingMixer final : public platform::CaptureMixerSystem {
public:
    ListingMixer(VirtualCaptureMixer& inner, std::atomic<int>& listings, bool perCall)
        : inner_(inner), listings_(listings), perCall_(perCall) {}

    // Only the per-call wrapper counts a listing here, and it returns a wrapper that counts none
    // of its own calls. That returned wrapper returns nullptr when asked for an operation-scoped
    // mixer.
    std::unique_ptr<platform::CaptureMixerSystem> ForOneOperation() override {
        if (!perCall_) return nullptr;
        listings_ += 1;
        return std::make_unique<ListingMixer>(inner_, listings_, false);
    }
    int32_t EndpointCount() override {
        Listed();
        return inner_.EndpointCount();
    }
    bool EndpointFriendlyName(int32_t i, std::u16string* name) override {
        Listed();
        return inner_.EndpointFriendlyName(i, name);
    }
    bool GetEndpointVolume(int32_t i, float* level) override {
        Listed();
        return inner_.GetEndpointVolume(i, level);
    }
    bool SetEndpointVolume(int32_t i, float level) override {
        Listed();
        return inner_.SetEndpointVolume(i, level);
    }
    uint32_t WaveInCount() override {
        Listed();
        return inner_.WaveInCount();
    }
    bool OpenWaveInMixer(uint32_t i, WaveInMixer* mixer) override {
        Listed();
        return inner_.OpenWaveInMixer(i, mixer);
    }
    bool GetControlValue(uint32_t i, uint32_t id, uint32_t* value) override {
        Listed();
        return inner_.GetControlValue(i, id, value);
    }
    bool SetControlValue(uint32_t i, uint32_t id, uint32_t value) override {
        Listed();
        return inner_.SetControlValue(i, id, value);
    }

private:
    // Counts a listing on each direct call, and none on calls made through the operation-scoped
    // wrapper.
    void Listed() {
        if (perCall_) listings_ += 1;
    }
    VirtualCaptureMixer& inner_;
    std::atomic<int>& listings_;
    bool perCall_;
};

// Operations that find the device, read its level and write a new one still list the devices once.
TEST(MicrophoneVolume, AReadAndAWriteOfOneOperationShareOneListing) {
    VirtualCaptureMixer inner;
    inner.AddDevice("Other");
    // An endpoint level of 0.505 and a mixer control of 50 both read as 50 %.
    const uint32_t device = inner.AddDevice("Mic A", 0.505f);
    inner.SetMixerLayout(device, PercentMixer("Mic A", 50));
    std::atomic<int> listings{0};
    ListingMixer listing(inner, listings, true);
    platform::CaptureMixerSystem* previous = platform::SetCaptureMixerSystem(&listing);
    const struct {
        const char* name;
        std::function<void()> run;
    } operations[] = {
        {"endpoint get", [] { EXPECT_EQ(EndpointGetMicrophoneVolume("Mic A"), 50); }},
        {"mixer get", [] { EXPECT_EQ(MixerGetMicrophoneVolume("Mic A"), 50); }},
        {"endpoint set", [] { EndpointSetMicrophoneVolume("Mic A", 50); }},
        {"mixer set", [] { MixerSetMicrophoneVolume("Mic A", 50); }},
        {"adjust", [] { AdjustMicrophoneVolume("Mic A", 0.95f, 0.2f, 1.0f); }},
        {"raise", [] { RaiseMicrophoneVolume("Mic A", 0.6f); }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        // Back to 50 % in both views, so that every adjustment and raise writes.
        inner.SetVolume(device, 0.505f);
        inner.SetMixerLayout(device, PercentMixer("Mic A", 50));
        const uint32_t writes = inner.WriteCount();
        listings = 0;
        operation.run();
        EXPECT_EQ(listings.load(), 1);
        // Operations whose names contain "get" must write nothing; every other operation writes
        // exactly once.
        const bool writesLevel = std::string(operation.name).find("get") == std::string::npos;
        EXPECT_EQ(inner.WriteCount(), writes + (writesLevel ? 1 : 0));
    }
    // Only EXPECTs run in the loop, so this restore is always reached.
    platform::SetCaptureMixerSystem(previous);
}

}  // namespace
