#pragma once
// How the client reaches the process-wide part of the voice engine and makes the engine of each room.
//
// The engine folder does not know the client; whatever makes real engines implements this, and tests give
// the client a fake.

#include "engine/client_facade.h"
#include "engine/ice_client.h"
#include "engine/ice_error.h"

class EngineFactory {
public:
    virtual ~EngineFactory() = default;

    // Creates the process-wide device manager, echo-reference hub and tick manager: 0, or 4 when they
    // already exist (nothing is created then).
    virtual ICEError InitSystem() = 0;
    // Destroys them, cleaning up the engines that remain; nothing when they do not exist.
    virtual void ShutdownSystem() = 0;
    // Makes sure the tick manager's thread runs once ticks are registered.
    virtual void StartAutoTicker() = 0;
    // A new engine, not configured and not started; null when the device manager does not exist.
    virtual ICEClient* Create() = 0;
    // Cleans the engine up (lanes released, ticks unregistered, links ended) and deletes it; nothing for null.
    virtual void Destroy(ICEClient* engine) = 0;
    // The device manager's list of every device and sub-device: 19 with the needed count in *count when
    // the array is null or too small.
    virtual ICEError GetDeviceList(DeviceInfo* array, unsigned* count) { return ICEClient_GetDeviceList(array, count); }

protected:
    EngineFactory() = default;
    EngineFactory(const EngineFactory&) = delete;
    EngineFactory& operator=(const EngineFactory&) = delete;
};
