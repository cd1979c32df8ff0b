#pragma once
// Definitions of the fake devices the game registers: a silent source and sink, and an AU file reader and
// writer. A definition fixes the identity of every device made from it and checks itself before the registry
// keeps it.

#include "audio/devices/input_device.h"
#include "audio/devices/output_device.h"
#include "audio/fake/fake_device_manager.h"
#include "engine/engine_result.h"

#include <cstdint>
#include <string>

namespace WendClientPrivate {

template <class Device>
class FakeDeviceDef {
public:
    FakeDeviceDef(const char (&tag)[5], std::string name, const std::string& hashText)
        : guid(MakeFakeDeviceGuid(tag, hashText)), name(std::move(name)) {}
    virtual ~FakeDeviceDef() = default;
    FakeDeviceDef(const FakeDeviceDef&) = delete;
    FakeDeviceDef& operator=(const FakeDeviceDef&) = delete;

    // A new device of this definition with the given device id; the caller owns it (release with Destroy).
    virtual Device* CreateDevice(int id) const = 0;
    // 0 when the definition may be registered, else the engine result that refuses it.
    virtual EngineResult Validate() const { return ENGINE_OK; }
    // The file this definition reads or writes; empty for the silent devices.
    virtual const std::string* FilePath() const { return nullptr; }

    const DeviceGUID guid;
    const std::string name;
};

using InputDeviceDef = FakeDeviceDef<InputDevice>;
using OutputDeviceDef = FakeDeviceDef<OutputDevice>;

class NULLInputDeviceDef : public InputDeviceDef {
public:
    explicit NULLInputDeviceDef(const std::string& name) : InputDeviceDef("INUL", name, name) {}
    InputDevice* CreateDevice(int id) const override;
};

class NULLOutputDeviceDef : public OutputDeviceDef {
public:
    explicit NULLOutputDeviceDef(const std::string& name) : OutputDeviceDef("ONUL", name, name) {}
    OutputDevice* CreateDevice(int id) const override;
};

class FileInputDeviceDefImpl : public InputDeviceDef {
public:
    // name null: the device is named after its file. The hash text is the path, ":" and the given name.
    FileInputDeviceDefImpl(const char* name, const std::string& path, int32_t playCount);
    InputDevice* CreateDevice(int id) const override;
    EngineResult Validate() const override;
    const std::string* FilePath() const override { return &record_.path; }
    const FileInputDeviceDef& Record() const { return record_; }

private:
    FileInputDeviceDef record_;
};

class FileOutputDeviceDefImpl : public OutputDeviceDef {
public:
    static constexpr int32_t kDefaultPeriodMs = 20;
    static constexpr int32_t kDefaultReserved = 2000;

    // A negative period is stored as 20 ms, a negative fourth value as 2000.
    FileOutputDeviceDefImpl(const char* name, const std::string& path, int32_t maxSize, bool recordSilence,
                            int32_t periodMs, int32_t reserved = -1);
    OutputDevice* CreateDevice(int id) const override;
    EngineResult Validate() const override;
    const std::string* FilePath() const override { return &record_.path; }
    const FileOutputDeviceDef& Record() const { return record_; }

private:
    FileOutputDeviceDef record_;
};

}  // namespace WendClientPrivate
