/*
 * Tests a hub that sums what registered outputs played into one echo-reference stream for each
 * reader. An output builds each frame with BeginFrame, AddPlayed once per channel, then
 * CommitFrame. The frame is capped at 960 samples and kept in a ring of 19200 samples for each
 * output. A reader takes 320-sample blocks through ReadReference, getting zeros where nothing is
 * available. ResetOutput delays the reference by the latency minus one block. Calls for unknown
 * ids change nothing.
 */
#include "audio/lanes/echo_reference_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Fills the block with -1 first, so any sample the hub fails to write shows up.
std::vector<float> Read(EchoReferenceHub& hub, uint32_t reader) {
    std::vector<float> block(320, -1.0f);
    hub.ReadReference(reader, block.data());
    return block;
}

// Adds the same frame once per channel, so two channels of 0.5 sum to 1.0.
void Commit(EchoReferenceHub& hub, uint32_t output, float value, uint32_t channels = 1) {
    std::vector<float> frame(960, value);
    hub.BeginFrame(output);
    for (uint32_t c = 0; c < channels; ++c) hub.AddPlayed(output, frame.data(), 960);
    hub.CommitFrame(output);
}

// A frame whose samples count up from start, so every read shows where in the stream it came from.
void CommitRamp(EchoReferenceHub& hub, uint32_t output, float start) {
    // Sample i holds start + i, so a read value tells exactly which stream position it came from.
    std::vector<float> frame(960);
    for (int i = 0; i < 960; ++i) frame[i] = start + float(i);
    hub.BeginFrame(output);
    hub.AddPlayed(output, frame.data(), 960);
    hub.CommitFrame(output);
}

TEST(EchoReferenceHub, RegistrationsAnswerFalseForRepeatsAndUnknownIds) {
    EchoReferenceHub hub;
    EXPECT_TRUE(hub.RegisterOutput(4));
    EXPECT_FALSE(hub.RegisterOutput(4));
    EXPECT_TRUE(hub.AddReader(1));
    EXPECT_FALSE(hub.AddReader(1));
    EXPECT_FALSE(hub.RemoveReader(2));
    EXPECT_FALSE(hub.UnregisterOutput(5));
    EXPECT_TRUE(hub.RemoveReader(1));
    EXPECT_TRUE(hub.UnregisterOutput(4));
    EXPECT_FALSE(hub.UnregisterOutput(4));
}

// The expected value is the sum over all outputs and all channels; with no output, every read
// gives 0.
TEST(EchoReferenceHub, SumsOutputsAndChannels) {
    struct Case {
        const char* what;
        int outputs;
        uint32_t channels;
        float value;
        float expected;
    } cases[] = {
        {"no output", 0, 1, 1.0f, 0.0f},
        {"two outputs of 1.0", 2, 1, 1.0f, 2.0f},
        {"two channels of 0.5", 1, 2, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EchoReferenceHub hub;
        hub.AddReader(1);
        for (int o = 0; o < c.outputs; ++o) {
            hub.RegisterOutput(10 + o);
            Commit(hub, 10 + o, c.value, c.channels);
        }
        for (int block = 0; block < 3; ++block) {
            for (float v : Read(hub, 1)) ASSERT_EQ(v, c.expected);
        }
    }
}

// A frame with nothing added leaves nothing to read, and samples past 960 are dropped, so the
// 100.0 at index 960 never appears.
TEST(EchoReferenceHub, EmptyFrameAndOversizedChannelChangeNothingBeyondTheFrame) {
    EchoReferenceHub hub;
    hub.RegisterOutput(1);
    hub.AddReader(7);
    hub.BeginFrame(1);
    hub.CommitFrame(1);  // nothing added: nothing written, nothing advanced
    EchoReferenceHub::ReaderPosition position;
    ASSERT_TRUE(hub.GetReaderPosition(1, 7, &position));
    EXPECT_EQ(position.available, 0u);

    std::vector<float> big(1000, 1.0f);
    big[960] = 100.0f;
    hub.BeginFrame(1);
    hub.AddPlayed(1, big.data(), 1000);
    hub.CommitFrame(1);
    ASSERT_TRUE(hub.GetReaderPosition(1, 7, &position));
    // Three reads of 320 use up exactly the 960 kept samples.
    EXPECT_EQ(position.available, 960u);
    for (int block = 0; block < 3; ++block) {
        for (float v : Read(hub, 7)) ASSERT_EQ(v, 1.0f);
    }
    // Nothing left: zeros, and the read index does not move.
    for (float v : Read(hub, 7)) ASSERT_EQ(v, 0.0f);
    ASSERT_TRUE(hub.GetReaderPosition(1, 7, &position));
    EXPECT_EQ(position.readIndex, 960u);
}

// Two reads leave 640..959 for the third block.
TEST(EchoReferenceHub, PartialBlockGivesWhatIsThereThenZeros) {
    EchoReferenceHub hub;
    hub.RegisterOutput(1);
    hub.AddReader(2);
    CommitRamp(hub, 1, 0.0f);
    Read(hub, 2);
    Read(hub, 2);
    std::vector<float> block(320);
    hub.ReadReference(2, block.data());
    EXPECT_EQ(block[0], 640.0f);
    EXPECT_EQ(block[319], 959.0f);
    // 420 - 320 = 100 samples of silence are available, and the rest of the next block is zeros
    // too.
    hub.ResetOutput(1, 320 + 100);  // 100 samples of silence available
    hub.ReadReference(2, block.data());
    EXPECT_EQ(block[99], 0.0f);
    CommitRamp(hub, 1, 5000.0f);
    hub.ReadReference(2, block.data());
    EXPECT_EQ(block[0], 5000.0f);
}

TEST(EchoReferenceHub, OverflowedReaderReadsTheOldestKeptSamples) {
    EchoReferenceHub hub;
    hub.RegisterOutput(1);
    hub.AddReader(3);
    for (int frame = 0; frame < 21; ++frame) CommitRamp(hub, 1, float(frame) * 960.0f);
    EchoReferenceHub::ReaderPosition position;
    ASSERT_TRUE(hub.GetReaderPosition(1, 3, &position));
    // 21 × 960 samples were committed, but availability is capped at the ring size, 19200 = 20
    // frames.
    EXPECT_EQ(position.available, 19200u);
    // 21 frames committed, the ring keeps the last 20: the oldest kept sample is frame 1's first.
    auto block = Read(hub, 3);
    EXPECT_EQ(block[0], 960.0f);
    EXPECT_EQ(block[319], 960.0f + 319.0f);
}

// A reset drops unread samples and sets latency - 320 zeros ahead of the next frame: 1280 gives
// 960 zeros, and 320 or less gives none, negative values included.
TEST(EchoReferenceHub, ResetDelaysTheReferenceByLatencyLessOneBlock) {
    struct Case {
        int32_t latency;
        uint32_t zeros;
    } cases[] = {{1280, 960}, {200, 0}, {320, 0}, {-5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency);
        EchoReferenceHub hub;
        hub.RegisterOutput(1);
        hub.AddReader(1);
        Commit(hub, 1, 3.0f);
        hub.ResetOutput(1, c.latency);
        Commit(hub, 1, 1.0f);
        std::vector<float> stream;
        for (int block = 0; block < 6; ++block) {
            auto b = Read(hub, 1);
            stream.insert(stream.end(), b.begin(), b.end());
        }
        for (uint32_t i = 0; i < c.zeros; ++i) ASSERT_EQ(stream[i], 0.0f) << i;
        for (uint32_t i = c.zeros; i < c.zeros + 960; ++i) ASSERT_EQ(stream[i], 1.0f) << i;
    }
}

// A latency far beyond the ring must still leave the read index and availability inside the
// 19200-sample ring.
TEST(EchoReferenceHub, ResetWithLatencyBeyondTheRingStaysInsideIt) {
    EchoReferenceHub hub;
    hub.RegisterOutput(1);
    hub.AddReader(1);
    hub.ResetOutput(1, 100000);
    Commit(hub, 1, 1.0f);
    EchoReferenceHub::ReaderPosition position;
    ASSERT_TRUE(hub.GetReaderPosition(1, 1, &position));
    EXPECT_LT(position.readIndex, 19200u);
    EXPECT_LE(position.available, 19200u);
}

// A reader added late, or an output registered late, starts at the current write position with
// nothing to read. After the late output commits, the reader gets 2 + 1 = 3 from both outputs.
TEST(EchoReferenceHub, LateReaderAndLateOutputStartWithNothingToRead) {
    EchoReferenceHub hub;
    hub.RegisterOutput(1);
    Commit(hub, 1, 9.0f);
    hub.AddReader(5);  // added after a frame: reads only later frames
    for (float v : Read(hub, 5)) ASSERT_EQ(v, 0.0f);
    Commit(hub, 1, 2.0f);
    hub.RegisterOutput(2);  // registered while a reader exists: its position starts at 0, empty
    Commit(hub, 2, 1.0f);
    for (float v : Read(hub, 5)) ASSERT_EQ(v, 3.0f);
    hub.RemoveReader(5);
    for (float v : Read(hub, 5)) ASSERT_EQ(v, 0.0f);
}

// Commits and resets for output 99, which was never registered, must leave the reader with zeros.
TEST(EchoReferenceHub, CallsForUnregisteredOutputsAreIgnored) {
    EchoReferenceHub hub;
    hub.AddReader(1);
    Commit(hub, 99, 1.0f);
    hub.ResetOutput(99, 1280);
    for (float v : Read(hub, 1)) ASSERT_EQ(v, 0.0f);
}

// A playback thread commits numbered frames while a capture thread reads: every sample read is the next one
// of the stream (nothing lost, nothing repeated) as long as the reader keeps up.
TEST(EchoReferenceHub, ConcurrentWriterAndReaderSeeOneOrderedStream) {
    // The writer blocks while it is more than 40 blocks ahead of the reader. That is under 14
    // frames, well inside the 60-block ring, so no sample can be overwritten before it is read.
    EchoReferenceHub hub;
    hub.RegisterOutput(1);
    hub.AddReader(1);
    constexpr int kFrames = 600;
    std::atomic<int> committed{0};
    std::atomic<int> readBlocks{0};
    std::thread writer([&] {
        for (int f = 0; f < kFrames; ++f) {
            // Stay within the ring so that the reader never loses samples.
            while (f * 3 - readBlocks.load() > 40) std::this_thread::yield();
            CommitRamp(hub, 1, float(f * 960));
            committed.store(f + 1);
        }
    });
    float expected = 0.0f;
    bool inOrder = true;
    std::vector<float> block(320);
    while (expected < float(kFrames * 960) && inOrder) {
        EchoReferenceHub::ReaderPosition position;
        hub.GetReaderPosition(1, 1, &position);
        // Reads only whole blocks, so a short block padded with zeros never breaks the count.
        if (position.available < 320) {
            std::this_thread::yield();
            continue;
        }
        hub.ReadReference(1, block.data());
        for (float v : block) {
            if (v != expected) inOrder = false;
            expected += 1.0f;
        }
        readBlocks.fetch_add(1);
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    // 600 × 960 = 576000 is below 2^24, so the float counter stays exact up to the end.
    EXPECT_EQ(expected, float(kFrames * 960));
}

}  // namespace
