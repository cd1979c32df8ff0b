#include "engine/ice_client_with_link.h"

#include "engine/link_internal.h"

#include "platform/clock.h"

namespace WendClientPrivate {

ICEClientWithLink::ICEClientWithLink() : startTime_(platform::WallSeconds()) {}

ICEClientWithLink::~ICEClientWithLink() { EndLinks(); }

void ICEClientWithLink::Cleanup() {
    ICEClientCommon::Cleanup();
    // No lock is held here, so a handler that is running can take the client lock and finish.
    EndLinks();
}

void ICEClientWithLink::StartLinks() {
    dovuzOder_ = std::make_unique<LinkInternal>(ClientLogger().get(), "DovuzOder", &QueryParameter, this, &SetParameter, this);
    debug_ = std::make_unique<LinkInternal>(ClientLogger().get(), "Debug", &QueryParameter, this, &SetParameter, this);
}

void ICEClientWithLink::EndLinks() {
    dovuzOder_.reset();
    debug_.reset();
}

}  // namespace WendClientPrivate
