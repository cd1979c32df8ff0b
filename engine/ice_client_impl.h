#pragma once
// The client engine the facade makes: the voice socket and what the process tells of itself.

#include "engine/ice_client_with_link.h"

namespace WendClientPrivate {

class ICEClientImpl final : public ICEClientWithLink {
public:
    ICEClientImpl();
    ~ICEClientImpl() override;

    // The common checks, then the voice socket: the held one is rebound to the configured port, else one is
    // made on it. 23, with both game names emptied, when no socket object can be made.
    ICEError Configure(const ICEConfig* config, int32_t unused) override;
    // The common block, then the start time and the operating system.
    void SystemInfo(FileIO* file) override;
    // A socket bound to the port, or to any port when that fails (returned even when nothing could be
    // bound); null only when no socket object can be made.
    std::unique_ptr<NetworkSocket> CreateSocket(uint16_t port, Logger* logger) override;
    uint32_t GetApplicationPID() override;
    // The process's executable path, at most 999 characters.
    std::string GetApplicationName() override;
};

}  // namespace WendClientPrivate
