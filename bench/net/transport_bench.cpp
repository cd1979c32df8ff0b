// Two encrypted UDP connections with their threads on loopback.
//
// ReliableThroughput: batches of reliable messages from A to B, timed until B has every one. The transport
// sends at most 15 datagrams per peer every 100 ms, so this measures the pacing as much as the code.
// ReliableLatency: one small message at a time, from Send to its delivery on B's thread, paced below the
// send budget. PlainUdpLatency: the same for one datagram between two plain sockets; the difference between
// the two is the latency the transport adds per message.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/udp_connection.h"
#include "tests/net/connection_view.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts deliveries and notes when the last one happened, instead of queuing them.
class CountingConnection : public ZELNet::UDPConnection {
public:
    ~CountingConnection() override {
        StopThread();
        Shutdown();
    }
    void OnReliableData(const MessageRecord&) override {
        lastArrival.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        delivered.fetch_add(1, std::memory_order_release);
    }
    ssize_t SendTo(int socket, const void* buffer, size_t length, int flags, const sockaddr* to,
                   socklen_t toLength) override {
        const uint8_t datagramClass = length ? static_cast<const unsigned char*>(buffer)[0] >> 3 : 0;
        if (datagramClass == 7 || datagramClass == 8 || datagramClass == 9 || datagramClass == 15)
            dataDatagrams.fetch_add(1, std::memory_order_relaxed);
        return UDPConnection::SendTo(socket, buffer, length, flags, to, toLength);
    }
    std::atomic<uint64_t> delivered{0};
    std::atomic<Clock::rep> lastArrival{0};
    std::atomic<uint64_t> dataDatagrams{0};  // first transmissions and retransmissions
};

struct Pair {
    Pair() {
        if (!a.Open(0) || !b.Open(0) || !a.StartThread() || !b.StartThread())
            throw std::runtime_error("cannot open the connections");
        portB = BoundPortOf(b);
        a.Connect(loopback, portB);
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (!(a.IsConnected(loopback, portB) && b.IsConnected(loopback, BoundPortOf(a)))) {
            if (Clock::now() > until) throw std::runtime_error("no handshake");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Spins, so that the moment of arrival is seen at once.
    void SpinFor(uint64_t count) {
        while (b.delivered.load(std::memory_order_acquire) < count) std::this_thread::yield();
    }
    void WaitFor(uint64_t count) {
        while (b.delivered.load(std::memory_order_acquire) < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    const IPv4Address loopback{127, 0, 0, 1};
    CountingConnection a, b;
    uint16_t portB = 0;
};

void ReliableThroughput(benchmark::State& state) {
    Pair pair;
    const std::string message(static_cast<size_t>(state.range(0)), 'm');
    const int chunks = static_cast<int>((message.size() + 799) / 800);
    const int batch = 150 / chunks;  // about one second of the send budget
    uint64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            if (!pair.a.Send(message.data(), static_cast<uint32_t>(message.size()), pair.loopback, pair.portB))
                state.SkipWithError("send refused");
        }
        sent += static_cast<uint64_t>(batch);
        pair.WaitFor(sent);
    }
    state.SetItemsProcessed(static_cast<int64_t>(sent));
    state.SetBytesProcessed(static_cast<int64_t>(sent * message.size()));
    // 1.0 when nothing had to go twice.
    state.counters["datagrams_per_chunk"] =
        static_cast<double>(pair.a.dataDatagrams.load()) / static_cast<double>(sent * chunks);
}
BENCHMARK(ReliableThroughput)->Arg(100)->Arg(800)->Arg(2000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void ReliableLatency(benchmark::State& state) {
    Pair pair;
    const std::string message(64, 'l');
    uint64_t sent = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        pair.a.Send(message.data(), static_cast<uint32_t>(message.size()), pair.loopback, pair.portB);
        pair.SpinFor(++sent);
        const Clock::duration took(pair.b.lastArrival.load(std::memory_order_relaxed) - start.time_since_epoch().count());
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        // Stay below 15 datagrams per 100 ms, so no message waits for the next pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
}
BENCHMARK(ReliableLatency)->Iterations(250)->UseManualTime()->Unit(benchmark::kMicrosecond);

void PlainUdpLatency(benchmark::State& state) {
    const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(receiver, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);

    std::atomic<uint64_t> delivered{0};
    std::atomic<Clock::rep> lastArrival{0};
    std::atomic<bool> stop{false};
    // Waits as the connection's thread does: select-like readiness, then a read.
    std::thread reader([&] {
        char buffer[1024];
        while (!stop.load()) {
            pollfd p{receiver, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            if (recv(receiver, buffer, sizeof buffer, 0) > 0) {
                lastArrival.store(Clock::now().time_since_epoch().count());
                delivered.fetch_add(1);
            }
        }
    });
    const std::string message(64 + 9, 'u');
    uint64_t sent = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        sendto(sender, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ++sent;
        while (delivered.load() < sent) std::this_thread::yield();
        const Clock::duration took(lastArrival.load() - start.time_since_epoch().count());
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    stop.store(true);
    reader.join();
    close(sender);
    close(receiver);
}
BENCHMARK(PlainUdpLatency)->Iterations(250)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
