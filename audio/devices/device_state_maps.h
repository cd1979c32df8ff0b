#pragma once
// The device manager's record of which sub-device each device uses, kept per device id for input and for
// output devices. One lock guards both maps; reading an id that is missing adds it with the value 0.

#include <cstdint>
#include <map>
#include <mutex>

class DeviceStateMaps {
public:
    uint32_t GetInputState(uint32_t deviceId);
    void SetInputState(uint32_t deviceId, uint32_t index);
    uint32_t GetOutputState(uint32_t deviceId);
    void SetOutputState(uint32_t deviceId, uint32_t index);
    // Whether the id has an entry, without adding one.
    bool HasInputState(uint32_t deviceId);
    bool HasOutputState(uint32_t deviceId);

private:
    std::mutex mutex_;
    std::map<uint32_t, uint32_t> input_;
    std::map<uint32_t, uint32_t> output_;
};

// The maps of the process's device manager, set while it exists; devices read 0 and write nothing while
// none is set.
DeviceStateMaps* GetDeviceStateMaps();
void SetDeviceStateMaps(DeviceStateMaps* maps);
