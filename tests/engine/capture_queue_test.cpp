// The captured-frame queue on its own: its bound, the order kept, the lanes it refuses, and the capture
// path queueing beside the tick taking.
#include "engine/capture_queue.h"

#include "foundation/logger.h"
#include "tests/foundation/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

CaptureFrame FrameNumbered(uint32_t lane, float n) {
    auto samples = std::make_unique<float[]>(960);
    samples[0] = n;
    return CaptureFrame{lane, std::move(samples), 960, 1, 0, n};
}

TEST(CaptureQueuePart, KeepsTheNewestTenAndWarnsOncePerOverflow) {
    zeltest::LogCapture log;
    Logger logger{DEBUG, nullptr, false, &zeltest::LogCapture::Callback, &log, true};
    CaptureQueue queue(&logger);
    for (int i = 0; i < 13; ++i) queue.Push(FrameNumbered(1, static_cast<float>(i)));
    EXPECT_EQ(queue.Size(), CaptureQueue::kMaxFrames);
    EXPECT_EQ(log.Count("Capture queue full (10 frames): dropping the oldest frames"), 1u);
    const std::vector<CaptureFrame> taken = queue.Take();
    ASSERT_EQ(taken.size(), 10u);
    for (size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(taken[i].samples[0], static_cast<float>(i + 3)) << i;
    EXPECT_EQ(queue.Size(), 0u);
    for (int i = 0; i < 11; ++i) queue.Push(FrameNumbered(1, 0.0f));
    EXPECT_EQ(log.Count("Capture queue full"), 2u) << "a take lets the next overflow warn again";
}

TEST(CaptureQueuePart, LanesInPlaybackAreRefused) {
    CaptureQueue queue(nullptr);
    EXPECT_TRUE(queue.Accepts(4));
    queue.SetPlaybackLanes({4, 6});
    EXPECT_FALSE(queue.Accepts(4));
    EXPECT_TRUE(queue.Accepts(5));
    queue.SetPlaybackLanes({});
    EXPECT_TRUE(queue.Accepts(4));
}

// Two capture threads queue while the tick's thread takes and a game thread changes the refused lanes:
// no frame is taken twice, each lane's frames stay in order, and the newest of all is never the one dropped.
TEST(CaptureQueuePart, CapturePathsBesideTheTick) {
    CaptureQueue queue(nullptr);
    constexpr int kPerThread = 20000;
    std::atomic<int> capturing{2};
    std::atomic<bool> done{false};
    std::vector<std::thread> capture;
    for (uint32_t lane = 1; lane <= 2; ++lane) {
        capture.emplace_back([&queue, &capturing, lane] {
            for (int i = 0; i < kPerThread; ++i) {
                if (queue.Accepts(lane)) queue.Push(FrameNumbered(lane, static_cast<float>(i)));
            }
            --capturing;
        });
    }
    std::thread game([&] {
        while (!done) {
            queue.SetPlaybackLanes({7});
            queue.SetPlaybackLanes({});
        }
    });
    size_t taken = 0;
    float last[3] = {-1.0f, -1.0f, -1.0f};
    bool ordered = true;
    auto takeAll = [&] {
        for (const CaptureFrame& frame : queue.Take()) {
            ++taken;
            ordered = ordered && frame.samples[0] > last[frame.lane];
            last[frame.lane] = frame.samples[0];
        }
    };
    while (capturing > 0) {
        takeAll();
        std::this_thread::yield();
    }
    for (std::thread& t : capture) t.join();
    done = true;
    game.join();
    takeAll();
    EXPECT_TRUE(ordered);
    EXPECT_LE(taken, static_cast<size_t>(2 * kPerThread));
    // The frame pushed last of all is never dropped. A lane that ended earlier may lose its last frames to
    // ten newer ones of the other lane when the taker falls behind, as the queue keeps the newest ten.
    EXPECT_TRUE(last[1] == static_cast<float>(kPerThread - 1) || last[2] == static_cast<float>(kPerThread - 1))
        << last[1] << " " << last[2];
    EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
