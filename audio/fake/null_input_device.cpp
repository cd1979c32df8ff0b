/*
 * Delivers silence to the capture lane. StartRec anchors the pacing clock at now, and each RecTick
 * filters clock skew and lets PacingState decide how many blocks are owed, handing each one,
 * zeroed, to the lane. Once the definition leaves the registry, ticks suspend the clock and answer
 * kDeviceRemoved, so the first tick after it returns starts afresh.
 */
#include "audio/fake/null_input_device.h"

#include "audio/lanes/capture_lane.h"
#include "foundation/log_level.h"
#include "foundation/log_text.h"

namespace {
constexpr const char* kNullInputTag = "NULLInputDevice";
constexpr uint32_t kNullInputKind = DeviceTag("INUL");
}  // namespace

NULLInputDevice::NULLInputDevice() : InputDevice(0, "", kDeviceTypeCapture | kDeviceTypeFake) {
    definition_.name = "UNNAMED";
    definition_.guid = MakeFakeDeviceGuid("INUL", definition_.name);
}

NULLInputDevice::NULLInputDevice(uint32_t id, const FakeDeviceDef& definition)
    : InputDevice(id, definition.name, kDeviceTypeCapture | kDeviceTypeFake), definition_(definition) {
    guid_ = definition.guid;
    FakeLog(DEBUG, kNullInputTag, "New NULL input device template created using name: %s",
            LogText(definition_.name).c_str());
}

bool NULLInputDevice::DefinitionGone(const char* operation) {
    return FakeDefinitionGone(true, guid_, kNullInputTag, operation, "Name", definition_.name);
}

int32_t NULLInputDevice::Init(CaptureLane* lane, uint32_t subDevice) {
    if (DefinitionGone("Init")) return kDeviceRemoved;
    InputDevice::Init(lane, subDevice);
    running_ = 0;
    // Init leaves the device stopped, so StartRec must follow before ticks deliver anything.
    pacing_.SetFormat(1);
    return kDeviceOk;
}

void NULLInputDevice::CopyFrom(const InputDevice& other) {
    InputDevice::CopyFrom(other);
    // If the definition was not copied, the running flag keeps its value.
    if (!CopyFakeDefinition<NULLInputDevice>(other, kNullInputKind, kNullInputTag, &definition_)) return;
    running_ = 0;
}

InputDevice* NULLInputDevice::Clone() {
    auto* copy = new NULLInputDevice();
    copy->CopyFrom(*this);
    return copy;
}

int32_t NULLInputDevice::StartRec() {
    if (DefinitionGone("StartRec")) return kDeviceRemoved;
    pacing_.Start();
    running_ = 1;
    return kDeviceOk;
}

int32_t NULLInputDevice::RecTick() {
    if (DefinitionGone("RecTick")) {
        pacing_.Suspend();
        return kDeviceRemoved;
    }
    if (!running_) return kDeviceOk;
    const ByteResTime now = pacing_.FilterSkew(kNullInputTag, "Name", definition_.name);
    return pacing_.PaceInput(now, kNullInputTag, definition_.name, [this](int32_t*) {
        // The trailing () zero-fills the block. With no lane the block is dropped, but the clock
        // still moves on.
        std::unique_ptr<float[]> block(new float[format_.samples_per_packet]());
        if (lane_) lane_->ProcessCapturedData(format_.samples_per_packet, std::move(block));
        return true;
    });
}
