/*
 * Exercises Channel, a queue of MessageRecords (an IPv4 address plus a payload) that comes with an
 * event handle a thread can poll or wait on. The tests cover the empty case, first-in-first-out
 * order with a Peek that does not remove, and how Push sets the event while popping the last
 * record clears it. They also hand records from a producer thread to a consumer woken only by the
 * event, and check the thrown text when no event can be made under a descriptor limit.
 */
#include "net/channel.h"

#include "platform/wait.h"
#include "tests/net/descriptor_limit.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <thread>
#include <vector>

namespace {

bool Signalled(platform::NativeHandle handle) {
    // A zero timeout makes this a pure readiness check. poll does not consume the signal, so
    // repeated checks agree.
    pollfd watched{handle, POLLIN, 0};
    return poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN);
}

MessageRecord Record(uint16_t port, std::string payload) {
    // Port and address are stored in network byte order, which is why the tests read them back
    // with ntohs and htonl.
    MessageRecord record;
    record.address.sin_family = AF_INET;
    record.address.sin_port = htons(port);
    record.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    record.payload = std::move(payload);
    return record;
}

TEST(Channel, EmptyChannelHasNothingToPopOrPeek) {
    Channel channel;
    // out is pre-filled so the test can show that a failed Pop or Peek leaves it untouched.
    MessageRecord out = Record(1, "untouched");
    EXPECT_TRUE(channel.IsEmpty());
    EXPECT_FALSE(channel.Pop(out));
    EXPECT_FALSE(channel.Peek(out));
    EXPECT_EQ(out.payload, "untouched");
    EXPECT_FALSE(Signalled(channel.GetEventHandle()));
}

TEST(Channel, RecordsComeOutInOrderAndPeekLeavesThemThere) {
    Channel channel;
    // The seven-byte payload has an embedded NUL, so it must be kept by length rather than as a C
    // string.
    channel.Push(Record(1000, std::string("one\0one", 7)));
    channel.Push(Record(2000, "two"));
    EXPECT_FALSE(channel.IsEmpty());

    MessageRecord out;
    ASSERT_TRUE(channel.Peek(out));
    EXPECT_EQ(out.payload, std::string("one\0one", 7));
    ASSERT_TRUE(channel.Peek(out));
    EXPECT_EQ(ntohs(out.address.sin_port), 1000);
    ASSERT_TRUE(channel.Pop(out));
    EXPECT_EQ(out.payload, std::string("one\0one", 7));
    ASSERT_TRUE(channel.Pop(out));
    EXPECT_EQ(out.payload, "two");
    EXPECT_EQ(ntohs(out.address.sin_port), 2000);
    EXPECT_EQ(out.address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_TRUE(channel.IsEmpty());
}

TEST(Channel, PushSignalsAndPoppingTheLastRecordClears) {
    Channel channel;
    const platform::NativeHandle event = channel.GetEventHandle();
    channel.Push(Record(1, "a"));
    channel.Push(Record(2, "b"));
    EXPECT_TRUE(Signalled(event));

    MessageRecord out;
    // Peek must not change the event state.
    channel.Peek(out);
    EXPECT_TRUE(Signalled(event));
    channel.Pop(out);  // one of two: the event stays as it was (set)
    EXPECT_TRUE(Signalled(event));
    channel.Pop(out);
    // Popping the last record clears the event.
    EXPECT_FALSE(Signalled(event));

    // A wait takes the auto-reset signal; popping one of two then leaves it clear, as it was.
    channel.Push(Record(3, "c"));
    channel.Push(Record(4, "d"));
    // A zero timeout returns at once; the wait itself takes the signal.
    ASSERT_EQ(platform::WaitForAny(&event, 1, 0).status, platform::WaitStatus::Signalled);
    EXPECT_FALSE(Signalled(event));
    channel.Pop(out);
    EXPECT_FALSE(Signalled(event));
    EXPECT_EQ(out.payload, "c");
}

TEST(Channel, HandsRecordsAndItsEventAcrossThreads) {
    // Ports carry the record index, so the consumer can check order as well as count.
    constexpr int kRecords = 200;
    Channel channel;
    std::thread producer([&] {
        for (int i = 0; i < kRecords; ++i) {
            channel.Push(Record(static_cast<uint16_t>(i), "payload " + std::to_string(i)));
            // Sleeping every 16 pushes makes the consumer drain and wait again many times, instead
            // of finding all records queued at once.
            if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    std::vector<std::string> received;
    const platform::NativeHandle event = channel.GetEventHandle();
    while (received.size() < kRecords) {
        // The 10 s timeout turns a missed signal into a test failure rather than a hang.
        const auto waited = platform::WaitForAny(&event, 1, 10000);
        ASSERT_EQ(waited.status, platform::WaitStatus::Signalled) << "after " << received.size() << " records";
        MessageRecord out;
        // One signal can stand for several pushes, so each wake drains everything queued.
        while (channel.Pop(out)) {
            EXPECT_EQ(ntohs(out.address.sin_port), received.size());
            received.push_back(out.payload);
        }
    }
    producer.join();
    EXPECT_EQ(received.front(), "payload 0");
    EXPECT_EQ(received.back(), "payload 199");
    EXPECT_TRUE(channel.IsEmpty());
}

TEST(Channel, ConstructionThrowsItsTextWhenNoEventCanBeMade) {
    // One channel made and destroyed first: it also spares the sanitizer's type checks during the unwinding
    // below from needing descriptors of their own.
    { Channel made; }
    zeltest::DescriptorLimit limit;
    // If the limit is not in force, the construction below could succeed and the text would never
    // be checked.
    ASSERT_TRUE(limit.Active());
    try {
        Channel channel;
        FAIL() << "constructed without an event";
    } catch (const std::string& text) {
        EXPECT_EQ(text, "Channel (win) failed to CreateEvent");
    }
}

}  // namespace
