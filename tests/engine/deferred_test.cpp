/*
 * Checks the engine's deferred-callback queue through WendEngine. Callbacks queued with
 * DeferCallback run only inside DoCallbacks, on the calling thread and in queue order. The
 * engine's event handle is signalled exactly while work waits. The tests also cover null refusal,
 * size warnings, deletion without running on engine destruction, test completions, capsule byte
 * copies, and a producer thread racing the draining thread. Recorder and Requeuer are the test
 * callbacks, and Signalled polls the engine's event.
 */
#include "tests/engine/engine_rig.h"

#include "engine/deferred_callbacks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Appends its tag to a shared list when run; counts its destruction.
class Recorder : public DeferredCallback {
public:
    Recorder(std::vector<int>* out, int tag, std::atomic<int>* destroyed = nullptr)
        : out_(out), tag_(tag), destroyed_(destroyed) {}
    // destroyed_ is optional; when it is null, destruction is not counted.
    ~Recorder() override {
        if (destroyed_) ++*destroyed_;
    }
    void Invoke() override { out_->push_back(tag_); }

private:
    std::vector<int>* out_;
    int tag_;
    std::atomic<int>* destroyed_;
};

// Queues another callback from inside its own run.
class Requeuer : public DeferredCallback {
public:
    Requeuer(WendEngine* engine, std::vector<int>* out) : engine_(engine), out_(out) {}
    void Invoke() override {
        out_->push_back(-1);
        // Queued while DoCallbacks is running, so the test can show it waits for the next call
        // instead of joining the current one.
        engine_->DeferCallback(std::make_unique<Recorder>(out_, 99));
    }

private:
    WendEngine* engine_;
    std::vector<int>* out_;
};

bool Signalled(WendEngine& engine) {
    platform::NativeHandle handle{};
    engine.GetEventHandle(&handle);
    return AnyEventSignalled(&handle, 1);
}

TEST(DeferredCallbacks, RunInOrderOnDoCallbacksAndDriveTheEvent) {
    EngineRig rig;
    std::vector<int> ran;
    EXPECT_FALSE(Signalled(*rig.engine));
    rig.engine->DeferCallback(std::make_unique<Recorder>(&ran, 1));
    EXPECT_TRUE(Signalled(*rig.engine));
    rig.engine->DeferCallback(std::make_unique<Requeuer>(rig.engine.get(), &ran));
    rig.engine->DeferCallback(std::make_unique<Recorder>(&ran, 2));
    EXPECT_TRUE(ran.empty());
    rig.engine->DoCallbacks();
    // 99 is absent: only the three callbacks queued before the call ran in it.
    EXPECT_EQ(ran, (std::vector<int>{1, -1, 2}));
    // What a callback queued waits for the next call, with the event set again.
    EXPECT_TRUE(Signalled(*rig.engine));
    rig.engine->DoCallbacks();
    EXPECT_EQ(ran, (std::vector<int>{1, -1, 2, 99}));
    EXPECT_FALSE(Signalled(*rig.engine));
    rig.engine->DoCallbacks();
    EXPECT_FALSE(Signalled(*rig.engine));
}

TEST(DeferredCallbacks, NullIsRefusedAndTheQueueIsNeverTrimmed) {
    EngineRig rig;
    rig.engine->DeferCallback(nullptr);
    // The null callback is logged once, nothing is queued, and the event stays clear.
    EXPECT_EQ(rig.log.Count("NULL callback deferred"), 1u);
    EXPECT_EQ(rig.engine->Deferred().Size(), 0u);
    EXPECT_FALSE(Signalled(*rig.engine));
    std::vector<int> ran;
    for (int i = 0; i < 10002; ++i) rig.engine->DeferCallback(std::make_unique<Recorder>(&ran, i));
    // Across 10002 pushes the size warning appears twice, yet every callback is kept and runs, the
    // last one with tag 10001.
    EXPECT_EQ(rig.log.Count("Deferred callback list is getting very large"), 2u);
    rig.engine->DoCallbacks();
    ASSERT_EQ(ran.size(), 10002u);
    EXPECT_EQ(ran.back(), 10001);
}

TEST(DeferredCallbacks, DestroyingTheEngineDeletesQueuedCallbacksWithoutRunningThem) {
    EngineRig rig;
    std::vector<int> ran;
    std::atomic<int> destroyed{0};
    for (int i = 0; i < 3; ++i) rig.engine->DeferCallback(std::make_unique<Recorder>(&ran, i, &destroyed));
    // Resetting the engine deletes all three queued Recorders (destroyed reaches 3) without
    // calling Invoke on any.
    rig.engine.reset();
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(destroyed.load(), 3);
}

TEST(DeferredCallbacks, TestCompletionsReachTheGameWithTheirCode) {
    EngineRig rig;
    struct Got {
        static void Done(int32_t code, void* user) { static_cast<std::vector<int>*>(user)->push_back(code); }
    };
    std::vector<int> codes;
    // DeferCallback_helper takes a newly allocated TestCompletion plus a code. The one whose
    // function is null is logged and never reaches the game; the other delivers code 14 on
    // DoCallbacks.
    WendEngine::DeferCallback_helper(new TestCompletion{rig.engine.get(), &Got::Done, &codes}, 14);
    WendEngine::DeferCallback_helper(new TestCompletion{rig.engine.get(), nullptr, &codes}, 26);
    EXPECT_EQ(rig.log.Count("NULL callback passed"), 1u);
    EXPECT_TRUE(codes.empty());
    rig.engine->DoCallbacks();
    EXPECT_EQ(codes, std::vector<int>{14});
}

TEST(DeferredCallbacks, CapsuleCallbackOwnsACopyOfItsBytes) {
    struct Sink {
        static int Receive(const void* data, int length, void* user) {
            static_cast<Sink*>(user)->got.assign(static_cast<const char*>(data), static_cast<size_t>(length));
            return 0;
        }
        std::string got;
    } sink;
    std::string bytes = "capsule bytes";
    DeferredCapsuleCallback callback(&Sink::Receive, bytes.data(), static_cast<int32_t>(bytes.size()), &sink);
    // Overwriting the source after construction proves the callback copied the bytes rather than
    // keeping a pointer.
    bytes.assign(bytes.size(), 'x');
    callback.Invoke();
    EXPECT_EQ(sink.got, "capsule bytes");
}

// Callbacks queued from the tick thread while a game thread drains: each runs exactly once, in order.
TEST(DeferredCallbacks, QueuedFromOneThreadWhileAnotherDrains) {
    EngineRig rig;
    std::vector<int> ran;
    constexpr int kCount = 20000;
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) rig.engine->DeferCallback(std::make_unique<Recorder>(&ran, i));
    });
    // Only this thread calls DoCallbacks, so Recorder writes to ran only from here and the
    // producer never touches the vector.
    while (ran.size() < static_cast<size_t>(kCount)) {
        rig.engine->DoCallbacks();
        std::this_thread::yield();
    }
    producer.join();
    // A final drain after the join picks up anything queued after the last loop pass.
    rig.engine->DoCallbacks();
    ASSERT_EQ(ran.size(), static_cast<size_t>(kCount));
    // Every index matches its tag, so order survives the handoff between threads.
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(ran[static_cast<size_t>(i)], i);
    EXPECT_FALSE(Signalled(*rig.engine));
}

}  // namespace
