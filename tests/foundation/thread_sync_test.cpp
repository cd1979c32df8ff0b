/*
 * Request blocks until the other thread, released from WaitRequest, answers with Reply; three
 * round trips check that the values arrive in order.
 */
#include "foundation/thread_sync.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ThreadSyncImpl, RequestGetsTheRepliedValue) {
    ThreadSyncImpl sync;
    std::thread replier([&] {
        for (int32_t i = 1; i <= 3; ++i) {
            ASSERT_TRUE(sync.WaitRequest());
            sync.Reply(i * 100);
        }
    });
    EXPECT_EQ(sync.Request(), 100);
    EXPECT_EQ(sync.Request(), 200);
    EXPECT_EQ(sync.Request(), 300);
    replier.join();
}

}  // namespace
