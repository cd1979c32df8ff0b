/*
 * A fake output device that plays nothing and stays usable only while the fake device manager
 * holds an output definition for its guid; Clone makes a default instance and copies this one into
 * it.
 */
#include "audio/null_output_device.h"

#include "foundation/log_level.h"

namespace {
constexpr const char* kTag = "NULLOutputDevice";
constexpr uint32_t kOutputTag = DeviceTag("ONUL");
}  // namespace

// CopyFrom overwrites this placeholder name and guid when the instance comes from Clone.
NULLOutputDevice::NULLOutputDevice() : OutputDevice("", 0, kDeviceTypeOutput | kDeviceTypeFake | kDeviceTypeGenericOutput) {
    definition_.name = "UNNAMED";
    definition_.guid = MakeFakeDeviceGuid("ONUL", definition_.name);
}

NULLOutputDevice::NULLOutputDevice(uint32_t id, const FakeDeviceDef& definition)
    : OutputDevice(definition.name, id, kDeviceTypeOutput | kDeviceTypeFake | kDeviceTypeGenericOutput),
      definition_(definition) {
    guid_ = definition.guid;
    live_ = 1;
    FakeLog(DEBUG, kTag, "New NULL output device template created using name: %s", definition_.name.c_str());
}

void NULLOutputDevice::CopyFrom(const OutputDevice& other) {
    OutputDevice::CopyFrom(other);
    const uint32_t tag = other.GetGuid().Tag();
    // With another tag only the base copy has happened, and the definition keeps the default
    // constructor's values.
    if (tag != kOutputTag) {
        FakeLog(CRITICAL, kTag, "Internal error: Instance: %d not expected type: %d", int32_t(tag),
                int32_t(kOutputTag));
        return;
    }
    // A source of another output type supplies only its name.
    if (const auto* source = dynamic_cast<const NULLOutputDevice*>(&other)) {
        definition_ = source->definition_;
    } else {
        definition_.name = other.GetName();
    }
    definition_.guid = other.GetGuid();
}

OutputDevice* NULLOutputDevice::Clone() {
    auto* copy = new NULLOutputDevice();
    copy->CopyFrom(*this);
    return copy;
}

int32_t NULLOutputDevice::PlayTick() {
    FakeDeviceManager* manager = GetFakeDeviceManager();
    // With no manager, or once the definition is removed, the next tick reports the device
    // removed.
    if (manager && manager->FindOutputDef(guid_)) return kDeviceOk;
    FakeLog(DEBUG, kTag, "PlayTick : Returning error as device was removed from the system. Name: %s",
            definition_.name.c_str());
    return kDeviceRemoved;
}

WavBuffer* NULLOutputDevice::CreateWavBuffer(uint32_t, const WavFormat&, OutputLaneLink*) {
    FakeLog(CRITICAL, kTag, "CreateWavBuffer : Wave buffer not supported. Name: %s", definition_.name.c_str());
    return nullptr;
}
