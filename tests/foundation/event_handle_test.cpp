/*
 * Checks the manual-reset event wrapper and AnyEventSignalled through the event's native handle.
 * The tests poll that handle directly to see set and reset states. They show that looking never
 * clears an event, and that AnyEventSignalled reads only the first count handles, up to 64.
 */
#include "foundation/event_handle.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <vector>

namespace {

using WendClientPrivate::EventHandleImpl;

// A zero timeout makes this a non-blocking look at the handle.
bool Readable(platform::NativeHandle fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(EventHandleImpl, SetAndResetShowOnTheNativeHandle) {
    EventHandleImpl ev;
    ASSERT_GE(ev.GetHandle(), 0);
    EXPECT_FALSE(Readable(ev.GetHandle()));  // created not set
    EXPECT_TRUE(ev.Set());
    EXPECT_TRUE(Readable(ev.GetHandle()));
    EXPECT_TRUE(Readable(ev.GetHandle()));  // manual reset: looking does not clear it
    EXPECT_TRUE(ev.Reset());
    EXPECT_FALSE(Readable(ev.GetHandle()));
}

TEST(AnyEventSignalled, SeesSetEventsAndResetsNothing) {
    // An empty set of handles is never signalled.
    EXPECT_FALSE(AnyEventSignalled(nullptr, 0));

    EventHandleImpl one;
    const platform::NativeHandle h = one.GetHandle();
    EXPECT_FALSE(AnyEventSignalled(&h, 1));
    one.Set();
    EXPECT_TRUE(AnyEventSignalled(&h, 1));
    EXPECT_TRUE(AnyEventSignalled(&h, 1));  // still set
    EXPECT_TRUE(Readable(h));
    one.Reset();
    EXPECT_FALSE(AnyEventSignalled(&h, 1));
}

TEST(AnyEventSignalled, UpToSixtyFourHandles) {
    std::vector<std::unique_ptr<EventHandleImpl>> events;
    std::vector<platform::NativeHandle> handles;
    // 65 events are made so the same array can also be passed with a count above the limit.
    for (int i = 0; i < 65; ++i) {
        events.push_back(std::make_unique<EventHandleImpl>());
        handles.push_back(events.back()->GetHandle());
    }
    EXPECT_FALSE(AnyEventSignalled(handles.data(), 64));
    events[63]->Set();
    // The 64th handle is inside a count of 64.
    EXPECT_TRUE(AnyEventSignalled(handles.data(), 64));
    EXPECT_FALSE(AnyEventSignalled(handles.data(), 63));  // the set one is outside the count
    EXPECT_FALSE(AnyEventSignalled(handles.data(), 65));  // the wait fails for more than 64
}

}  // namespace
