#pragma once
// The base of every capture device. The device manager keeps one instance of each device as a template; a
// lane works on a clone: Init, StartRec, RecTick every 10 ms (which hands whole 320-sample blocks to the
// lane), StopRec, Destroy.

#include "audio/devices/device_types.h"

#include <cstdint>
#include <memory>
#include <string>

class CaptureLane;
class FileIO;
class Logger;

class InputDevice {
public:
    InputDevice();
    InputDevice(uint32_t id, const std::string& name, uint32_t type);
    virtual ~InputDevice() = default;
    InputDevice(const InputDevice&) = delete;
    // Copies what CopyFrom copies and the device manager's two flag bytes.
    InputDevice& operator=(const InputDevice& other);

    // Deletes the device.
    virtual void Destroy();
    // Number of sub-devices: 0 for every device (counted as one entry).
    virtual uint32_t ReservedValue();
    virtual std::string ReservedText(uint32_t index);
    // The current sub-device index kept by the device manager.
    virtual uint32_t GetState();
    // Stores the lane and the lane's logger.
    virtual int32_t Init(CaptureLane* lane, uint32_t subDevice);
    virtual void CopyFrom(const InputDevice& other);
    virtual InputDevice* Clone() = 0;
    virtual int32_t RecTick() = 0;
    virtual int32_t StartRec() = 0;
    virtual void StopRec() = 0;
    virtual void RaiseMinimumVolume(float fraction) = 0;
    virtual void PrintStatus(FileIO& out);
    virtual void SetState(uint32_t index);
    // True once the clone's stream is dead for good because its device left the system: it never delivers
    // again, and only a clone opened anew (once the device is back) does. Devices that follow their
    // definitions instead (the fake ones) never say so.
    virtual bool StreamGone();

    std::string GetName() const { return name_; }
    uint32_t GetId() const { return id_; }
    const DeviceGUID& GetGuid() const { return guid_; }
    uint32_t GetType() const { return type_; }
    // The lane keeps the device on its own logger as engines come and go.
    void SetLogger(std::shared_ptr<Logger> logger) { logger_ = std::move(logger); }
    std::shared_ptr<Logger> GetLogger() const { return logger_; }

    uint8_t managerFlags[2] = {0, 0};  // the device manager's, under its lock; no device touches them
    uint8_t listed = 1;

protected:
    std::shared_ptr<Logger> logger_;
    CaptureLane* lane_ = nullptr;
    uint32_t id_ = 0;
    DeviceGUID guid_;
    std::string name_;
    uint32_t type_ = kDeviceTypeCapture;
};
