// The gain a lane plays at while a game thread changes its volume and mute beside the rendering ticks: every
// volume the room accepts is heard (above the render host's range at its largest gain), also after a silence.
#include "tests/engine/engine_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A running engine whose default lane (one channel) renders a quiet talker on a thread of its own, as the
// tick does with each received frame, until the rig is destroyed.
class GainRig : public EngineRig {
public:
    GainRig() {
        engine->Lanes().AddOutput(kLane, HostedOutputLane(2));
        engine->Lanes().SetDefaultOutput(kLane);
        EXPECT_EQ(engine->Start(), ENGINE_OK);
        ticks_ = std::thread([this] {
            // Quiet enough that the output limiter barely touches it even at the largest gain.
            const auto frame = SineFrame(0.01f);
            while (!stop_) {
                engine->addSample(kLane, 0, frame.get(), 960, 0.0f, 1.0f);
                engine->FlushOutput(true);
                std::this_thread::yield();
            }
        });
    }
    ~GainRig() {
        stop_ = true;
        ticks_.join();
    }

    // The RMS of a block rendered after the caller's last change, once the renderer's filters have settled
    // on it; -1 when nothing was played for seconds.
    float HeardRms() {
        constexpr size_t kSettled = 8;
        {
            ScopedLock main(engine->MainLock());
            lanes.played.clear();
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                ScopedLock main(engine->MainLock());
                if (lanes.played.size() >= kSettled) {
                    const std::vector<float>& block = lanes.played.back().samples;
                    double sum = 0.0;
                    for (float v : block) sum += double(v) * v;
                    return float(std::sqrt(sum / double(block.size())));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "nothing played";
        return -1.0f;
    }

    static constexpr uint32_t kLane = 1;

private:
    std::atomic<bool> stop_{false};
    std::thread ticks_;
};

TEST(LaneGain, EveryAcceptedVolumeIsHeardAlsoAfterSilence) {
    GainRig rig;
    WendEngine& e = *rig.engine;
    const float one = rig.HeardRms();
    ASSERT_GT(one, 0.005f);
    ASSERT_EQ(e.SetVolume(GainRig::kLane, 4.0f), ENGINE_OK);
    const float four = rig.HeardRms();
    ASSERT_NEAR(four / one, 4.0f, 0.02f);

    // Each step is heard before the next, so the render host has taken every one of them.
    struct Step {
        enum { Volume, Mute, UnMute } kind;
        float volume;
    };
    const auto volume = [](float v) { return Step{Step::Volume, v}; };
    const Step mute{Step::Mute, 0.0f};
    const Step unmute{Step::UnMute, 0.0f};
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"4.5", {volume(4.5f)}},
        {"8", {volume(8.0f)}},
        {"10", {volume(10.0f)}},
        {"0.5, then 4.5", {volume(0.5f), volume(4.5f)}},
        {"0.5, then 10", {volume(0.5f), volume(10.0f)}},
        {"0, then 10", {volume(0.0f), volume(10.0f)}},
        {"8, muted, unmuted", {volume(8.0f), mute, unmute}},
        {"muted, 10, unmuted", {mute, volume(10.0f), unmute}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(e.SetMute(GainRig::kLane, false), ENGINE_OK);
        ASSERT_EQ(e.SetVolume(GainRig::kLane, 1.0f), ENGINE_OK);
        EXPECT_NEAR(rig.HeardRms() / one, 1.0f, 0.01f);
        bool muted = false;
        float lastVolume = 1.0f;
        for (const Step& s : c.steps) {
            if (s.kind == Step::Volume) {
                ASSERT_EQ(e.SetVolume(GainRig::kLane, s.volume), ENGINE_OK);
                lastVolume = s.volume;
            } else {
                muted = s.kind == Step::Mute;
                ASSERT_EQ(e.SetMute(GainRig::kLane, muted), ENGINE_OK);
            }
            const float heard = rig.HeardRms();
            if (muted || lastVolume == 0.0f) {
                EXPECT_LT(heard, one * 1e-3f) << "silent";
            }
        }
        EXPECT_NEAR(rig.HeardRms() / four, 1.0f, 0.01f) << "heard as at volume 4";
    }
}

}  // namespace
