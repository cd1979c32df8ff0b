/*
 * Builds the fake device definitions and the devices they create; each device receives a record
 * carrying its definition's guid and name, so every device made from one definition shows the same
 * identity.
 */
#include "engine/fake_device_defs.h"

#include "audio/fake/file_input_device.h"
#include "audio/fake/file_output_device.h"
#include "audio/fake/null_input_device.h"
#include "audio/fake/null_output_device.h"

namespace WendClientPrivate {

namespace {

// For path "a.au" and name "mic" this gives "a.au:mic"; a null name gives "a.au:", so a named and
// an unnamed definition of one file are hashed from different text.
std::string HashText(const char* name, const std::string& path) { return path + ":" + (name ? name : ""); }

template <class Def>
::FakeDeviceDef Record(const Def& def) {
    ::FakeDeviceDef record;
    record.guid = def.guid;
    record.name = def.name;
    return record;
}

}  // namespace

InputDevice* NULLInputDeviceDef::CreateDevice(int id) const { return new NULLInputDevice(uint32_t(id), Record(*this)); }

OutputDevice* NULLOutputDeviceDef::CreateDevice(int id) const {
    return new NULLOutputDevice(uint32_t(id), Record(*this));
}

FileInputDeviceDefImpl::FileInputDeviceDefImpl(const char* name, const std::string& path, int32_t playCount)
    : InputDeviceDef("IFIL", name ? name : path, HashText(name, path)) {
    // The base constructor has already set guid and the resolved name (the path when name is
    // null); this->name is needed because the parameter name shadows the member.
    record_.guid = guid;
    record_.name = this->name;
    record_.path = path;
    record_.playCount = playCount;
}

InputDevice* FileInputDeviceDefImpl::CreateDevice(int id) const { return new FileInputDevice(uint32_t(id), record_); }

EngineResult FileInputDeviceDefImpl::Validate() const { return FileInputDevice::Validate(record_); }

FileOutputDeviceDefImpl::FileOutputDeviceDefImpl(const char* name, const std::string& path, int32_t maxSize,
                                                 bool recordSilence, int32_t periodMs, int32_t reserved)
    : OutputDeviceDef("OFIL", name ? name : path, HashText(name, path)) {
    record_.guid = guid;
    record_.name = this->name;
    record_.path = path;
    record_.maxSize = maxSize;
    record_.recordSilence = recordSilence;
    // Only negative values take the defaults: a period of 0 is kept as 0, and -1 becomes 20.
    record_.latencyMs = periodMs < 0 ? kDefaultPeriodMs : periodMs;
    record_.reserved = reserved < 0 ? kDefaultReserved : reserved;
}

OutputDevice* FileOutputDeviceDefImpl::CreateDevice(int id) const {
    return new FileOutputDevice(uint32_t(id), record_);
}

EngineResult FileOutputDeviceDefImpl::Validate() const { return FileOutputDevice::Validate(record_); }

}  // namespace WendClientPrivate
