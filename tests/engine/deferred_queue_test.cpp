// The deferred queue on its own: its event, several producers beside the game's thread, and the clip ends
// it holds for the game.
#include "engine/deferred_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Adds its value to a total when run.
class AddOnRun : public DeferredCallback {
public:
    AddOnRun(std::atomic<int64_t>* total, int64_t value) : total_(total), value_(value) {}
    void Invoke() override { *total_ += value_; }

private:
    std::atomic<int64_t>* total_;
    int64_t value_;
};

bool QueueSignalled(const DeferredQueue& queue) {
    const platform::NativeHandle handle = queue.EventHandle();
    return AnyEventSignalled(&handle, 1);
}

TEST(DeferredQueuePart, TheEventFollowsTheQueue) {
    DeferredQueue queue(nullptr);
    std::atomic<int64_t> total{0};
    EXPECT_FALSE(QueueSignalled(queue));
    queue.Push(nullptr);
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_FALSE(QueueSignalled(queue)) << "a null callback is never queued";
    queue.Push(std::make_unique<AddOnRun>(&total, 5));
    EXPECT_TRUE(QueueSignalled(queue));
    queue.RunAll();
    EXPECT_EQ(total.load(), 5);
    EXPECT_FALSE(QueueSignalled(queue));
    queue.Signal();
    EXPECT_TRUE(QueueSignalled(queue)) << "a signal without work, for queued log lines";
    queue.RunAll();
    EXPECT_FALSE(QueueSignalled(queue));
}

// Three producers (the tick, a device's clip end, the game itself) queue while the game's thread runs the
// queue: every callback runs exactly once.
TEST(DeferredQueuePart, ProducersBesideTheGamesThread) {
    DeferredQueue queue(nullptr);
    std::atomic<int64_t> total{0};
    constexpr int kEach = 10000;
    std::atomic<int> producing{3};
    std::vector<std::thread> producers;
    for (int p = 1; p <= 3; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) queue.Push(std::make_unique<AddOnRun>(&total, p));
            --producing;
        });
    }
    while (producing > 0) queue.RunAll();
    for (std::thread& t : producers) t.join();
    queue.RunAll();
    EXPECT_EQ(total.load(), int64_t{kEach} * (1 + 2 + 3));
    EXPECT_EQ(queue.Size(), 0u);
    EXPECT_FALSE(QueueSignalled(queue));
}

TEST(DeferredQueuePart, AClipEndReachesTheGameOnceAndADroppedOneNever) {
    struct Ends {
        static void Got(int32_t bufferId, void* user) { static_cast<std::vector<int32_t>*>(user)->push_back(bufferId); }
    };
    DeferredQueue queue(nullptr);
    std::vector<int32_t> first, second;
    void* kept = queue.HoldClipEnd(&Ends::Got, &first);
    void* dropped = queue.HoldClipEnd(&Ends::Got, &second);
    EXPECT_NE(kept, dropped);
    queue.DropClipEnd(dropped);
    DeferredQueue::ClipEnded(41, kept);
    EXPECT_EQ(first, std::vector<int32_t>{41});
    EXPECT_TRUE(second.empty());
}

}  // namespace
