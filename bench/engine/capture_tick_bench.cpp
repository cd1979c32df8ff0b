#include "engine/wend_engine.h"
#include "foundation/logger.h"
#include "net/network_socket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>

namespace {

// One voice frame queued and turned into an audio packet on loopback per iteration.
void BM_CaptureTick(benchmark::State& state) {
    auto logger = std::make_shared<Logger>(CRITICAL, nullptr, false, nullptr, nullptr, true);
    auto socket = NetworkSocket::Create(logger.get(), 0);
    // A sink for the packets, so that sending stays on the fast path.
    const int sink = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(sink, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(sink, reinterpret_cast<sockaddr*>(&a), &len);
    int big = 1 << 24;
    ::setsockopt(sink, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);

    auto engine = WendEngine::Create(1, logger, nullptr);
    engine->Configure(socket.get());
    engine->SetServer(IPv4Address(127, 0, 0, 1), ntohs(a.sin_port));
    engine->SetPeerToPeer(true);  // sends audio without waiting for the server's answer
    engine->Start();
    char drain[20480];
    for (auto _ : state) {
        auto frame = std::make_unique<float[]>(960);
        for (int i = 0; i < 960; ++i) frame[i] = 0.3f * std::sin(0.17f * static_cast<float>(i));
        engine->QueueCapturedAudio(0, std::move(frame), 1, 0, 0.3f);
        engine->Tick();
        state.PauseTiming();
        while (::recv(sink, drain, sizeof drain, MSG_DONTWAIT) > 0) {
        }
        state.ResumeTiming();
    }
    engine.reset();
    ::close(sink);
}
BENCHMARK(BM_CaptureTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
