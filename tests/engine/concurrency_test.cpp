// The engine's threads at once: the capture thread queues frames, game threads change settings and read
// statistics, the tick thread runs both ticks. Run under the sanitizer build, this catches use-after-free,
// leaks and lock-order faults.
#include "tests/engine/engine_rig.h"

#include "protocol/capsule.h"
#include "protocol/nat_reply.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(EngineConcurrency, CaptureSettingsAndTicksTogether) {
    EngineRig rig;
    // ID 10 matches the ID carried in the NAT reply built below.
    rig.engine->SetID(10, 0);
    rig.engine->Lanes().AddInput(1, nullptr);
    rig.engine->SetAlwaysSend(true);
    ASSERT_EQ(rig.engine->Start(), ENGINE_OK);

    std::atomic<bool> stop{false};
    std::atomic<int> framesQueued{0};
    std::thread capture([&] {
        while (!stop) {
            if (rig.engine->AcceptsCaptureFrom(1)) {
                // The flag argument is false for every third frame: with framesQueued at 0, 1, 2,
                // 3 it is false, true, true, false.
                rig.engine->QueueCapturedAudio(1, SineFrame(0.3f), framesQueued % 3 != 0, 0, 0.3f);
                ++framesQueued;
            }
            std::this_thread::yield();
        }
    });
    std::thread game([&] {
        int i = 0;
        while (!stop) {
            EngineStats stats;
            rig.engine->GetStats(stats);
            // Targets cycle so that every fourth pass clears them and the other passes set a
            // single target of 1, 2 or 3.
            rig.engine->SetTalkTargets(i % 4 == 0 ? TalkTargets{} : TalkTargets{static_cast<uint8_t>(i % 4)});
            // The codec changes every 50 passes: 20 at multiples of 100, 21 at 50, 150 and so on.
            if (i % 50 == 0) rig.engine->setCodec(i % 100 == 0 ? 20 : 21);
            if (i % 70 == 0) rig.engine->SetName("name");
            if (i % 90 == 0) {
                rig.engine->Pause(true);
                rig.engine->Pause(false);
            }
            rig.engine->SetRotation(static_cast<int16_t>(i % 360), 0, static_cast<int16_t>(i % 180));
            std::vector<uint64_t> ids;
            std::vector<uint8_t> levels;
            rig.engine->GetTalkingFlags(ids, levels);
            rig.engine->DoCallbacks();
            ++i;
            std::this_thread::yield();
        }
    });
    Packet::NatReply reply;
    reply.ID = 10;
    reply.GsName = "gs";
    // The same reply goes out twice: as raw bytes sent to the engine's port, and wrapped in a
    // capsule that is handed straight to ReceiveCapsule. This exercises both receive paths.
    const std::string bytes = reply.Encode(false);
    Packet::Capsule capsule;
    capsule.Wrap(reply);
    const std::string wrapped = capsule.Encode(false);
    std::thread server([&] {
        while (!stop) {
            rig.peer.SendTo(rig.enginePort(), bytes);
            rig.engine->ReceiveCapsule(wrapped.data(), static_cast<int32_t>(wrapped.size()));
            rig.peer.Take();
            std::this_thread::yield();
        }
    });
    // 400 passes of 10 ms give four seconds of clock time; Tick runs on every third pass, 134
    // times in all.
    for (int t = 0; t < 400; ++t) {
        rig.clock.AdvanceMs(10);
        rig.engine->PlaybackTick();
        if (t % 3 == 0) rig.engine->Tick();
        std::this_thread::yield();
    }
    // The joins come before any check, so no other thread still touches the engine while it is
    // inspected.
    stop = true;
    capture.join();
    game.join();
    server.join();
    EXPECT_LE(rig.engine->Captured().Size(), WendEngine::kMaxQueuedFrames);
    // Sent audio packets can never outnumber the frames the capture thread queued.
    EXPECT_LE(rig.engine->Link().Counted(PacketCounters::OUT_AUDIO), static_cast<uint32_t>(framesQueued.load()));
    // The engine still works afterwards.
    const uint32_t replies = rig.engine->Link().Counted(PacketCounters::IN_NATREPLY);
    rig.engine->ReceiveCapsule(wrapped.data(), static_cast<int32_t>(wrapped.size()));
    rig.engine->Tick();
    // The reply received after the storm must be counted on top of the earlier total.
    EXPECT_GE(rig.engine->Link().Counted(PacketCounters::IN_NATREPLY), replies + 1);
    EXPECT_TRUE(rig.engine->GetASConnected());
}

}  // namespace
