/*
 * Adds to the shared client engine the voice-socket handling at Configure, a socket factory, and
 * what the process tells of itself: start time, operating system, process id and executable path.
 * Configure holds the client lock over both the common checks and the socket step, so a
 * configuration the common checks refuse never touches the socket.
 */
#include "engine/ice_client_impl.h"

#include "audio/devices/os_description.h"
#include "foundation/file_io.h"
#include "net/network_socket.h"

#include <unistd.h>

namespace WendClientPrivate {

namespace {
constexpr size_t kNameBufferSize = 1000;
}

// The links are started here and ended in the destructor.
ICEClientImpl::ICEClientImpl() { StartLinks(); }

ICEClientImpl::~ICEClientImpl() { EndLinks(); }

ICEError ICEClientImpl::Configure(const ICEConfig* config, int32_t unused) {
    ScopedLock hold(ClientLock());
    const ICEError result = ICEClientCommon::Configure(config, unused);
    if (result != ICE_NO_ERROR) return result;
    if (config == nullptr) return ICE_NO_ERROR;
    // Before Start the client still holds a socket, which is rebound to the configured port rather
    // than replaced by a second one.
    if (NetworkSocket* socket = HeldSocket()) {
        socket->SetPort(config->port);  // on failure it is bound to another port, with its ERROR line
        return ICE_NO_ERROR;
    }
    std::unique_ptr<NetworkSocket> socket = CreateSocket(config->port, ClientLogger().get());
    if (!socket) {
        // The common Configure may already have stored new game names; they are emptied so a
        // failed configuration leaves none behind.
        ClearGameNames();
        return ICE_SOCKET_BIND_FAILED;
    }
    HoldSocket(std::move(socket));
    return ICE_NO_ERROR;
}

void ICEClientImpl::SystemInfo(FileIO* file) {
    ScopedLock hold(ClientLock());
    ICEClientCommon::SystemInfo(file);
    if (file == nullptr) return;
    file->Printf("\tstart time: %u\n", static_cast<uint32_t>(startTime_));
    file->Printf("\t%s\n", DescribeOperatingSystem().c_str());
}

std::unique_ptr<NetworkSocket> ICEClientImpl::CreateSocket(uint16_t port, Logger* logger) {
    return NetworkSocket::Create(logger, port);
}

uint32_t ICEClientImpl::GetApplicationPID() { return static_cast<uint32_t>(getpid()); }

std::string ICEClientImpl::GetApplicationName() {
    char path[kNameBufferSize];
    // readlink writes no terminating null, so the string is built from the returned length; one
    // byte is kept back, capping the path at 999 characters, and a failure (-1) or empty result
    // gives an empty name.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

}  // namespace WendClientPrivate
