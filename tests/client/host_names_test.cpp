// The host-name cache on a stepped clock.

#include "platform/clock.h"
#include "tests/client/client_fixture.h"

namespace clienttest {
namespace {

// Installs a manual clock as the clock source for each test, so cache ages depend only on the
// Advance calls.
class HostNames : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        clock.SetUnixTime(1700000000, 0);  // the comparisons count whole seconds
    }

    // Throws when the host is not cached, which fails the test.
    TimeValue ResolvedAt(const std::string& host) { return client->CachedHostNames().at(host).resolved; }

    platform::ManualClock clock;
    // Declared after `clock`, so the clock exists before it is installed and outlives the scoped
    // source.
    platform::ScopedClockSource use{clock};
};

TEST_F(HostNames, ResolvedNameIsReusedForTenSecondsThenLookedUpAfresh) {
    IPv4Address address;
    EXPECT_FALSE(client->LookupHostName("127.0.0.1", &address));
    // A lookup only reads the cache and adds the host unresolved; RefreshHostNames does the
    // resolving.
    EXPECT_FALSE(client->LookupHostName("127.0.0.1", &address));  // no resolution of its own
    ASSERT_EQ(client->CachedHostNames().size(), 1u);
    client->RefreshHostNames();
    ASSERT_TRUE(client->LookupHostName("127.0.0.1", &address));
    EXPECT_EQ(address, kLoopback);
    EXPECT_EQ(ResolvedAt("127.0.0.1").tv_sec, 1700000000);

    // 9999 ms is still within the ten seconds; the 1 ms after reaches 10000 and the entry is
    // dropped.
    clock.AdvanceMs(9999);
    client->RefreshHostNames();
    EXPECT_TRUE(client->LookupHostName("127.0.0.1", &address));
    clock.AdvanceMs(1);
    client->RefreshHostNames();
    EXPECT_TRUE(client->CachedHostNames().empty());
    // The expired name is cached again unresolved and answers only after the next refresh.
    EXPECT_FALSE(client->LookupHostName("127.0.0.1", &address));
    client->RefreshHostNames();
    EXPECT_TRUE(client->LookupHostName("127.0.0.1", &address));
}

TEST_F(HostNames, UnresolvedNameIsRetriedEveryFiveSeconds) {
    // The parser gives 0.0.0.0 for this text without asking a resolver: never resolved.
    const std::string host = "255.255.255.255";
    IPv4Address address;
    EXPECT_FALSE(client->LookupHostName(host, &address));
    // 0 before the first refresh; each retry stores the time it ran.
    EXPECT_EQ(ResolvedAt(host).tv_sec, 0);
    client->RefreshHostNames();
    EXPECT_EQ(ResolvedAt(host).tv_sec, 1700000000);
    clock.AdvanceMs(4900);
    client->RefreshHostNames();
    EXPECT_EQ(ResolvedAt(host).tv_sec, 1700000000);
    // 4900 ms did not retry; reaching 5000 does, moving the time from 1700000000 to 1700000005.
    clock.AdvanceMs(100);
    client->RefreshHostNames();
    EXPECT_EQ(ResolvedAt(host).tv_sec, 1700000005);
    EXPECT_FALSE(client->LookupHostName(host, &address));
    EXPECT_EQ(client->CachedHostNames().size(), 1u);
}

TEST_F(HostNames, ClockGoingBackCountsAsExpired) {
    IPv4Address address;
    client->LookupHostName("127.0.0.1", &address);
    client->LookupHostName("255.255.255.255", &address);
    client->RefreshHostNames();
    // With the time 1000 ms earlier the age is negative, and both entries are treated as expired:
    // 1700000000 minus one second gives 1699999999.
    clock.AdvanceMs(-1000);
    client->RefreshHostNames();
    // The resolved entry is dropped, the unresolved one retried at the earlier time.
    EXPECT_EQ(client->CachedHostNames().count("127.0.0.1"), 0u);
    EXPECT_EQ(ResolvedAt("255.255.255.255").tv_sec, 1699999999);
}

TEST_F(HostNames, CacheSurvivesShutdown) {
    InitialiseOnFreePort();
    IPv4Address address;
    Exclusive([&] { client->LookupHostName("127.0.0.1", &address); });
    client->RunShutdown();
    EXPECT_EQ(client->CachedHostNames().size(), 1u);
}

}  // namespace
}  // namespace clienttest
