// The voice socket, exercised over the loopback address only.
#include "net/network_socket.h"

#include "foundation/ipv4_endpoint.h"
#include "foundation/memory_file.h"
#include "tests/foundation/log_capture.h"
#include "tests/net/descriptor_limit.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

sockaddr_in Loopback(uint16_t port) { return IPv4Endpoint{IPv4Address(127, 0, 0, 1), port}.ToSockAddr(); }

// A plain UDP socket on 127.0.0.1 standing in for the other side.
class LoopbackPeer {
public:
    // A port of 0 lets the system pick one; getsockname then reads back the port actually bound,
    // so Port() reports it, and it stays 0 when socket or bind failed.
    explicit LoopbackPeer(uint16_t port = 0) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in local = Loopback(port);
        // bound_ is false if either the descriptor could not be opened or bind refused the port,
        // for instance because another socket holds it.
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
        sockaddr_in actual{};
        socklen_t length = sizeof actual;
        if (bound_ && getsockname(fd_, reinterpret_cast<sockaddr*>(&actual), &length) == 0) {
            port_ = ntohs(actual.sin_port);
        }
    }
    // Only a descriptor that was actually opened is closed, so a failed constructor leaves nothing
    // to release.
    ~LoopbackPeer() {
        if (fd_ >= 0) close(fd_);
    }
    // Copying is deleted so that exactly one object closes each descriptor.
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    bool Bound() const { return bound_; }
    uint16_t Port() const { return port_; }
    // Returns what sendto returns: the byte count on success, -1 on failure.
    ssize_t SendTo(const std::string& bytes, uint16_t port) {
        const sockaddr_in to = Loopback(port);
        return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    int fd_ = -1;
    bool bound_ = false;
    uint16_t port_ = 0;
};

class NetworkSocketTest : public testing::Test {
protected:
    zeltest::LogCapture capture;
    // Log lines go to the capture through its callback, so tests can count and inspect the
    // messages NetworkSocket writes.
    Logger logger{DEBUG, nullptr, false, &zeltest::LogCapture::Callback, &capture, true};
    // RecvFrom writes into this buffer, which is exactly kReceiveBufferSize bytes long.
    std::vector<char> buffer = std::vector<char>(NetworkSocket::kReceiveBufferSize);

    // Expects the socket to become readable within the wait of 5000; a failed RecvFrom yields an
    // empty string rather than a partial one.
    std::string Receive(NetworkSocket& socket) {
        EXPECT_EQ(socket.WaitReadable(5000), 1);
        const int32_t n = socket.RecvFrom(buffer.data());
        return n >= 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
    }
};

TEST_F(NetworkSocketTest, PortZeroBindsToThePortTheSystemChooses) {
    auto socket = NetworkSocket::Create(&logger, 0);
    ASSERT_NE(socket, nullptr);
    EXPECT_GT(socket->GetBoundPort(), 0);
    // Rebinding with port 0 returns the new port, which must match what GetBoundPort reports
    // afterwards.
    const int32_t again = socket->SetPort(0);
    EXPECT_GT(again, 0);
    EXPECT_EQ(again, socket->GetBoundPort());
    EXPECT_EQ(capture.Count("Could not bind"), 0u);
}

TEST_F(NetworkSocketTest, PortsFrom32768UpAreReportedAsThemselves) {
    auto socket = NetworkSocket::Create(&logger, 0);
    // Look for a free port in the upper half; a busy one falls back to another port, so try a few.
    int32_t result = -1;
    uint16_t wanted = 0;
    // A busy port does not fail but binds elsewhere, so result differs from port and the loop
    // moves on; a negative result stops the test, and if all 200 ports are busy the check after
    // the loop fails.
    for (uint16_t port = 47000; port < 47200; ++port) {
        wanted = port;
        result = socket->SetPort(port);
        ASSERT_GE(result, 0);
        if (result == port) break;
    }
    ASSERT_EQ(result, wanted);
    EXPECT_GE(result, 32768);
    EXPECT_EQ(socket->GetBoundPort(), wanted);
}

TEST_F(NetworkSocketTest, ABusyPortFallsBackToAnyPortWithTheErrorLine) {
    // holder keeps its port bound, so Create cannot get it and has to fall back.
    LoopbackPeer holder;
    ASSERT_TRUE(holder.Bound());
    auto socket = NetworkSocket::Create(&logger, holder.Port());
    const uint16_t port = socket->GetBoundPort();
    EXPECT_NE(port, 0);
    EXPECT_NE(port, holder.Port());
    const std::string line = "Could not bind to requested port - " + std::to_string(holder.Port());
    EXPECT_EQ(capture.Count(line), 1u);
    // Every line tagged with the method name must be logged at ERROR, and the count below allows
    // exactly one.
    for (const auto& [level, text] : capture.Lines()) {
        if (text.find("[NetworkSocket::SetPort]") != std::string::npos) {
            EXPECT_EQ(level, ERROR) << text;
        }
    }
    EXPECT_EQ(capture.Count("[NetworkSocket::SetPort]"), 1u);
    EXPECT_EQ(capture.Count("Could not bind to any port"), 0u);

    // The fallback socket works.
    LoopbackPeer peer;
    // 14 is the length of "after fallback".
    ASSERT_EQ(peer.SendTo("after fallback", port), 14);
    EXPECT_EQ(Receive(*socket), "after fallback");
}

TEST_F(NetworkSocketTest, RebindingClosesTheOldSocket) {
    auto socket = NetworkSocket::Create(&logger, 0);
    const uint16_t first = socket->GetBoundPort();
    ASSERT_GT(socket->SetPort(0), 0);
    ASSERT_NE(socket->GetBoundPort(), first);
    // The first port is free again.
    LoopbackPeer taker(first);
    EXPECT_TRUE(taker.Bound());
}

TEST_F(NetworkSocketTest, SendAndReceiveBetweenTwoSockets) {
    auto sender = NetworkSocket::Create(nullptr, 0);
    auto receiver = NetworkSocket::Create(nullptr, 0);
    // A wait of 0 returns 0 at once when nothing is queued.
    EXPECT_EQ(receiver->WaitReadable(0), 0);

    // The embedded NUL makes the payload 10 bytes and shows it is handled by length, not as a C
    // string.
    const std::string payload("voice\0data", 10);
    EXPECT_EQ(sender->SendTo(payload.data(), static_cast<uint32_t>(payload.size()), Loopback(receiver->GetBoundPort())),
              10);
    EXPECT_EQ(Receive(*receiver), payload);
    // GetLastSource holds the sender of the last RecvFrom, here the sender socket's bound port on
    // loopback.
    const IPv4Endpoint source = IPv4Endpoint::FromSockAddr(receiver->GetLastSource());
    EXPECT_EQ(source, (IPv4Endpoint{IPv4Address(127, 0, 0, 1), sender->GetBoundPort()}));

    // And back, to the address the datagram came from.
    EXPECT_EQ(receiver->SendTo("reply", 5, receiver->GetLastSource()), 5);
    EXPECT_EQ(Receive(*sender), "reply");
    EXPECT_EQ(sender->WaitReadable(10), 0);
}

TEST_F(NetworkSocketTest, AnOverLongDatagramIsAnErrorNotAShorterMessage) {
    auto socket = NetworkSocket::Create(&logger, 0);
    LoopbackPeer peer;
    const std::string tooLong(NetworkSocket::kReceiveBufferSize + 1, 'L');
    const std::string exact(NetworkSocket::kReceiveBufferSize, 'E');
    ASSERT_EQ(peer.SendTo(tooLong, socket->GetBoundPort()), static_cast<ssize_t>(tooLong.size()));
    ASSERT_EQ(peer.SendTo(exact, socket->GetBoundPort()), static_cast<ssize_t>(exact.size()));

    ASSERT_EQ(socket->WaitReadable(5000), 1);
    // errno is cleared first so that EMSGSIZE can only come from this RecvFrom.
    errno = 0;
    EXPECT_EQ(socket->RecvFrom(buffer.data()), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    // The source is recorded even for the datagram that was rejected.
    EXPECT_EQ(IPv4Endpoint::FromSockAddr(socket->GetLastSource()).port, peer.Port());
    // The socket stays usable, and a datagram that just fits arrives whole.
    EXPECT_EQ(Receive(*socket), exact);
}

TEST_F(NetworkSocketTest, DumpWritesTheDescriptor) {
    auto socket = NetworkSocket::Create(&logger, 0);
    MemoryFile file;
    socket->Dump(&file);
    const std::string text(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    const std::string prefix = "\tsocket: ";
    // The text must be the prefix, at least one character of number, and the trailing CRLF.
    ASSERT_GT(text.size(), prefix.size() + 2) << text;
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::string number = text.substr(prefix.size(), text.size() - prefix.size() - 2);
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << text;
    EXPECT_GE(std::stoi(number), 0);
}

TEST_F(NetworkSocketTest, WithoutADescriptorNothingBindsAndEveryOperationFails) {
    std::unique_ptr<NetworkSocket> socket;
    {
        // While limit is in scope no descriptor can be opened, so Create binds nothing; leaving
        // the scope gives descriptors back.
        zeltest::DescriptorLimit limit;
        ASSERT_TRUE(limit.Active());
        socket = NetworkSocket::Create(&logger, 0);
    }
    ASSERT_NE(socket, nullptr);  // the object exists even though nothing could be bound
    EXPECT_EQ(socket->GetBoundPort(), 0);
    EXPECT_EQ(capture.Count("Could not bind to any port"), 1u);
    EXPECT_EQ(capture.Count("Could not bind to requested port"), 0u);
    // With no descriptor, waiting, receiving and sending each return -1.
    EXPECT_EQ(socket->WaitReadable(0), -1);
    EXPECT_EQ(socket->RecvFrom(buffer.data()), -1);
    EXPECT_EQ(socket->SendTo("x", 1, Loopback(9)), -1);

    // Descriptors are back: the same object binds now.
    EXPECT_GT(socket->SetPort(0), 0);
}

}  // namespace
