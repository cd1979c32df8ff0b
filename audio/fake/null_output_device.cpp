/*
 * Discards output. The registry's definition only decides whether PlayTick reports the device as
 * removed, and clones come from the UNNAMED template through CopyFrom.
 */
#include "audio/fake/null_output_device.h"

#include "foundation/log_level.h"
#include "foundation/log_text.h"

namespace {
constexpr const char* kNullOutputTag = "NULLOutputDevice";
constexpr uint32_t kNullOutputKind = DeviceTag("ONUL");
}  // namespace

NULLOutputDevice::NULLOutputDevice() : OutputDevice("", 0, kDeviceTypeOutput | kDeviceTypeFake | kDeviceTypeGenericOutput) {
    definition_.name = "UNNAMED";
    definition_.guid = MakeFakeDeviceGuid("ONUL", definition_.name);
}

NULLOutputDevice::NULLOutputDevice(uint32_t id, const FakeDeviceDef& definition)
    : OutputDevice(definition.name, id, kDeviceTypeOutput | kDeviceTypeFake | kDeviceTypeGenericOutput),
      definition_(definition) {
    guid_ = definition.guid;
    live_ = 1;
    FakeLog(DEBUG, kNullOutputTag, "New NULL output device template created using name: %s",
            LogText(definition_.name).c_str());
}

void NULLOutputDevice::CopyFrom(const OutputDevice& other) {
    OutputDevice::CopyFrom(other);
    CopyFakeDefinition<NULLOutputDevice>(other, kNullOutputKind, kNullOutputTag, &definition_);
}

OutputDevice* NULLOutputDevice::Clone() {
    // The copy starts as the placeholder template and then takes this device's state through
    // CopyFrom.
    auto* copy = new NULLOutputDevice();
    copy->CopyFrom(*this);
    return copy;
}

int32_t NULLOutputDevice::PlayTick() {
    // Nothing is queued, so a tick has no time to pace and only checks that the definition still
    // exists.
    return FakeDefinitionGone(false, guid_, kNullOutputTag, "PlayTick", "Name", definition_.name) ? kDeviceRemoved : kDeviceOk;
}

WavBuffer* NULLOutputDevice::CreateWavBuffer(uint32_t, const WavFormat&, OutputLaneLink*) {
    // Every WAV buffer request gets null.
    FakeLog(CRITICAL, kNullOutputTag, "CreateWavBuffer : Wave buffer not supported. Name: %s",
            LogText(definition_.name).c_str());
    return nullptr;
}
