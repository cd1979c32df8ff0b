// A flood of valid CONs, each from an address and port of its own, at connection A over loopback while A
// talks with the one peer it wants (B); both connections run their threads.
//
// ConFlood/<CONs>/<per second>/<quiet seconds> reports:
//   peers_max, peers_at_end, peers_after_quiet: A's peer table at its largest (sampled every 250 ms), when the
//     last CON has gone out, and after the quiet seconds;
//   rss_growth_mb_max, rss_growth_mb_after_quiet: the resident set above what it was before the flood;
//   thread_cpu_ms_per_s_flood, thread_cpu_ms_per_s_quiet: CPU time of A's thread per second of flood and per
//     second of the quiet that follows;
//   wanted_lost: messages between A and B, both ways, sent during the flood and not delivered by the end.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/diffie_hellman_host.h"
#include "net/datagram.h"
#include "net/udp_connection.h"
#include "tests/net/connection_view.h"

namespace {

using FloodClock = std::chrono::steady_clock;

std::set<std::string> TaskIds() {
    std::set<std::string> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ids.insert(e->d_name);
        closedir(d);
    }
    return ids;
}

// Nanoseconds the thread has run, from the scheduler's own account.
double ThreadCpuMs(const std::string& task) {
    std::ifstream in("/proc/self/task/" + task + "/schedstat");
    double ns = 0;
    in >> ns;
    return ns / 1e6;
}

double ResidentMb() {
    std::ifstream in("/proc/self/statm");
    double size = 0, resident = 0;
    in >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Takes every waiting message; returns how many there were.
size_t Drain(ZELNet::UDPConnection& c) {
    std::string buffer(2000, '\0');
    size_t n = 0;
    for (;;) {
        uint32_t length = static_cast<uint32_t>(buffer.size());
        IPv4Address address;
        uint16_t port = 0;
        if (!c.Receive(buffer.data(), length, address, port)) return n;
        ++n;
    }
}

void ConFlood(benchmark::State& state) {
    const int cons = static_cast<int>(state.range(0));
    const int perSecond = static_cast<int>(state.range(1));
    const int quietSeconds = static_cast<int>(state.range(2));
    const IPv4Address loopback(127, 0, 0, 1);

    ZELNet::UDPConnection a, b;
    if (!a.Open(0) || !b.Open(0)) throw std::runtime_error("cannot open the connections");
    const std::set<std::string> before = TaskIds();
    a.StartThread();
    std::string threadOfA;
    for (const std::string& id : TaskIds())
        if (!before.count(id)) threadOfA = id;
    b.StartThread();
    const uint16_t portA = BoundPortOf(a), portB = BoundPortOf(b);
    a.Connect(loopback, portB);
    const auto until = FloodClock::now() + std::chrono::seconds(5);
    while (!(a.IsConnected(loopback, portB) && b.IsConnected(loopback, portA))) {
        if (FloodClock::now() > until) throw std::runtime_error("no handshake");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    Crypto::DiffieHellmanHostImpl dh;
    std::string privateKey, con;
    dh.GenerateKeyPair(privateKey, con);
    con = ZELNet::MakeHello(ZELNet::kCON, con, 1);
    ZELNet::SetHeader(con, ZELNet::kCON);

    for (auto _ : state) {
        const double rssBefore = ResidentMb();
        double rssMax = rssBefore;
        size_t peersMax = KnownHostsOf(a);
        size_t sentToA = 0, sentToB = 0, gotByA = 0, gotByB = 0;
        const std::string message(100, 'w');

        // Each CON from its own socket, bound to 127.77.x.y and a port of a range of its own.
        std::thread flooder([&] {
            const sockaddr_in to = IPv4Endpoint{loopback, portA}.ToSockAddr();
            const auto start = FloodClock::now();
            for (int i = 0; i < cons; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t{i} * 1000000 / perSecond));
                const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                const IPv4Endpoint from{IPv4Address(127, 77, static_cast<uint8_t>(i / 5000 / 256),
                                                    static_cast<uint8_t>(1 + i / 5000 % 256)),
                                        static_cast<uint16_t>(30000 + i % 5000)};
                const sockaddr_in bound = from.ToSockAddr();
                if (::bind(s, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) == 0)
                    ::sendto(s, con.data(), con.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                ::close(s);
            }
        });

        // The wanted connection carries a message each way every 20 ms meanwhile.
        const double cpuStart = ThreadCpuMs(threadOfA);
        const auto floodStart = FloodClock::now();
        const auto floodEnd = floodStart + std::chrono::microseconds(int64_t{cons} * 1000000 / perSecond);
        auto nextSample = floodStart;
        while (FloodClock::now() < floodEnd) {
            sentToB += a.Send(message.data(), static_cast<uint32_t>(message.size()), loopback, portB);
            sentToA += b.Send(message.data(), static_cast<uint32_t>(message.size()), loopback, portA);
            gotByA += Drain(a);
            gotByB += Drain(b);
            if (FloodClock::now() >= nextSample) {
                peersMax = std::max(peersMax, KnownHostsOf(a));
                rssMax = std::max(rssMax, ResidentMb());
                nextSample += std::chrono::milliseconds(250);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        flooder.join();
        const double floodSeconds = std::chrono::duration<double>(FloodClock::now() - floodStart).count();
        const double cpuFlood = ThreadCpuMs(threadOfA) - cpuStart;
        const size_t peersAtEnd = KnownHostsOf(a);
        peersMax = std::max(peersMax, peersAtEnd);

        std::this_thread::sleep_for(std::chrono::seconds(quietSeconds));
        const double cpuQuiet = ThreadCpuMs(threadOfA) - cpuStart - cpuFlood;
        gotByA += Drain(a);
        gotByB += Drain(b);

        state.counters["peers_max"] = static_cast<double>(peersMax);
        state.counters["peers_at_end"] = static_cast<double>(peersAtEnd);
        state.counters["peers_after_quiet"] = static_cast<double>(KnownHostsOf(a));
        state.counters["rss_growth_mb_max"] = rssMax - rssBefore;
        state.counters["rss_growth_mb_after_quiet"] = ResidentMb() - rssBefore;
        state.counters["thread_cpu_ms_per_s_flood"] = cpuFlood / floodSeconds;
        state.counters["thread_cpu_ms_per_s_quiet"] = cpuQuiet / quietSeconds;
        state.counters["wanted_lost"] = static_cast<double>(sentToA + sentToB - gotByA - gotByB);
    }
}
BENCHMARK(ConFlood)
    ->Args({3000, 2000, 10})
    ->Args({20000, 2000, 10})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
