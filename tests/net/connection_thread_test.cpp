// Connections with their own threads over loopback sockets, on the real clocks: they connect, exchange
// messages, and on deletion their threads end promptly, leaving no thread and no descriptor behind.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/socket.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/diffie_hellman_host.h"
#include "net/datagram.h"
#include "net/udp_connection.h"
#include "tests/net/connection_view.h"
#include "tests/support/wait_for.h"

namespace {

using zeltest::WaitFor;

using namespace ZELNet;
using Clock = std::chrono::steady_clock;

size_t EntriesOf(const char* directory) {
    DIR* d = opendir(directory);
    if (!d) return 0;
    size_t n = 0;
    while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// Open descriptors (less the one that reads the directory) and threads of this process.
size_t OpenDescriptors() { return EntriesOf("/proc/self/fd") - 1; }
size_t Threads() { return EntriesOf("/proc/self/task"); }

std::string Message(size_t size, unsigned seed) {
    std::string m(size, '\0');
    for (size_t i = 0; i < size; ++i) m[i] = static_cast<char>(seed * 31 + i * 7 + (i >> 9));
    return m;
}

// Receives until `count` messages have come or the time is up.
std::vector<std::string> ReceiveAll(UDPConnection& c, size_t count) {
    std::vector<std::string> out;
    std::string buffer(20000, '\0');
    WaitFor([&] {
        for (;;) {
            uint32_t length = static_cast<uint32_t>(buffer.size());
            IPv4Address address;
            uint16_t port = 0;
            if (!c.Receive(buffer.data(), length, address, port)) break;
            out.push_back(buffer.substr(0, length));
        }
        return out.size() >= count;
    });
    return out;
}

std::chrono::milliseconds TimeToDelete(std::unique_ptr<UDPConnection>& c) {
    const auto start = Clock::now();
    c.reset();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

TEST(ConnectionThread, ExchangeAndCleanEnd) {
    const size_t descriptors = OpenDescriptors();
    const size_t threads = Threads();
    {
        auto a = std::make_unique<UDPConnection>();
        auto b = std::make_unique<UDPConnection>();
        ASSERT_TRUE(a->Open(0));
        ASSERT_TRUE(b->Open(0));
        ASSERT_TRUE(a->StartThread());
        ASSERT_TRUE(b->StartThread());
        EXPECT_FALSE(a->StartThread());  // already running
        EXPECT_EQ(Threads(), threads + 2);
        const IPv4Address loopback(127, 0, 0, 1);
        const uint16_t portA = BoundPortOf(*a), portB = BoundPortOf(*b);
        ASSERT_TRUE(a->Connect(loopback, portB));
        ASSERT_TRUE(WaitFor([&] { return a->IsConnected(loopback, portB) && b->IsConnected(loopback, portA); }));
        EXPECT_TRUE(a->TakeConnectedFlag(loopback, portB));

        // Both ways at once, long messages among them.
        const size_t sizes[] = {1, 800, 801, 2000, 137};
        std::vector<std::string> toB, toA;
        for (unsigned i = 0; i < 40; ++i) {
            toB.push_back(Message(sizes[i % 5], i));
            toA.push_back(Message(sizes[(i + 2) % 5], i + 100));
            ASSERT_TRUE(a->Send(toB.back().data(), static_cast<uint32_t>(toB.back().size()), loopback, portB));
            ASSERT_TRUE(b->Send(toA.back().data(), static_cast<uint32_t>(toA.back().size()), loopback, portA));
        }
        EXPECT_EQ(ReceiveAll(*b, toB.size()), toB);
        EXPECT_EQ(ReceiveAll(*a, toA.size()), toA);
        ASSERT_TRUE(a->SendUnreliableTo("plain", 5, loopback, portB));
        EXPECT_EQ(ReceiveAll(*b, 1), std::vector<std::string>{"plain"});

        // Shutdown forgets the peers; deleting the connection stops its thread within a select timeout.
        a->Shutdown();
        EXPECT_FALSE(a->IsConnected(sockaddr_in{}));
        EXPECT_LT(TimeToDelete(a).count(), 1000);
        EXPECT_LT(TimeToDelete(b).count(), 1000);
    }
    EXPECT_EQ(Threads(), threads);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST(ConnectionThread, WaitsForTheSocket) {
    const size_t descriptors = OpenDescriptors();
    const size_t threads = Threads();
    {
        auto server = std::make_unique<UDPConnection>();
        ASSERT_TRUE(server->Open(0));
        ASSERT_TRUE(server->StartThread());
        // No socket yet: the thread only looks for one every 100 ms, until Connect makes it.
        auto client = std::make_unique<UDPConnection>();
        ASSERT_TRUE(client->StartThread());
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const IPv4Address loopback(127, 0, 0, 1);
        ASSERT_TRUE(client->Connect(loopback, BoundPortOf(*server)));
        ASSERT_TRUE(WaitFor([&] { return client->IsConnected(loopback, BoundPortOf(*server)); }));

        // One without a socket at all also ends promptly.
        auto idle = std::make_unique<UDPConnection>();
        ASSERT_TRUE(idle->StartThread());
        EXPECT_LT(TimeToDelete(idle).count(), 1000);
        EXPECT_LT(TimeToDelete(client).count(), 1000);
        EXPECT_LT(TimeToDelete(server).count(), 1000);
    }
    EXPECT_EQ(Threads(), threads);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// A flood of valid CONs, handled on A's thread, while the user connects to C and lets it go again and sends
// to B on its own thread: the strangers stay bounded and every message of the wanted connection arrives.
TEST(ConnectionThread, ConFloodWhileTheUserConnectsLetsGoAndSends) {
    UDPConnection a, b, c;
    for (UDPConnection* each : {&a, &b, &c}) {
        ASSERT_TRUE(each->Open(0));
        ASSERT_TRUE(each->StartThread());
    }
    const IPv4Address loopback(127, 0, 0, 1);
    const uint16_t portA = BoundPortOf(a), portB = BoundPortOf(b), portC = BoundPortOf(c);
    ASSERT_TRUE(a.Connect(loopback, portB));
    ASSERT_TRUE(WaitFor([&] { return a.IsConnected(loopback, portB); }));

    Crypto::DiffieHellmanHostImpl dh;
    std::string privateKey, con;
    dh.GenerateKeyPair(privateKey, con);
    con = MakeHello(kCON, con, 1);
    SetHeader(con, kCON);
    constexpr int kCons = 5000;
    std::atomic<int> sentCons{0};
    // Every CON from a socket of its own, so from a new port (the system picks them at random: a few repeat).
    std::thread flooder([&] {
        const sockaddr_in to = IPv4Endpoint{loopback, portA}.ToSockAddr();
        for (int i = 0; i < kCons; ++i) {
            const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (s < 0) continue;
            ::sendto(s, con.data(), con.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ::close(s);
            sentCons.fetch_add(1, std::memory_order_relaxed);
            // About 4,000 a second, so that the flood lasts while the user works.
            if (i % 4 == 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::string> toB;
    size_t largest = 0;
    while (sentCons.load(std::memory_order_relaxed) < kCons) {
        ASSERT_TRUE(a.Connect(loopback, portC));
        a.Disconnect(loopback, portC);
        toB.push_back(Message(40 + toB.size() % 700, static_cast<unsigned>(toB.size())));
        ASSERT_TRUE(a.Send(toB.back().data(), static_cast<uint32_t>(toB.back().size()), loopback, portB));
        // B is the only peer A wants here.
        largest = std::max(largest, KnownHostsOf(a));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    flooder.join();
    EXPECT_LE(largest, 1 + UDPConnection::kMaxStrangerPeers);
    EXPECT_EQ(ReceiveAll(b, toB.size()), toB);
    EXPECT_TRUE(a.IsConnected(loopback, portB));
    EXPECT_EQ(a.RefCount(loopback, portB), 1u);
}

}  // namespace
