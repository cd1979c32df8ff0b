/*
 * Shares one capture device among the engines registered with it. Register and Deregister keep the
 * engine set and the logger, StartCapture and StopCapture keep the recording set and run the
 * device, and ProcessCapturedData cleans each 320-sample block against the echo reference before
 * HandOn delivers every finished three-block frame.
 */
#include "audio/lanes/input_lane.h"

#include "audio/card/microphone_volume.h"
#include "audio/devices/input_device.h"
#include "audio/lanes/echo_reference_hub.h"
#include "audio/lanes/engine_link.h"
#include "foundation/file_io.h"
#include "foundation/logger.h"

#include <cmath>
#include <cstring>

namespace {
// Power in decibels; the 1e-10 floor keeps silence finite, so a level of 0 gives -100 dB rather
// than minus infinity.
float DisplayDb(float level) { return 10.0f * std::log10(level + 1e-10f); }
}  // namespace

InputLane::InputLane(uint32_t laneId, InputDevice* device) : device_(device), laneId_(laneId) {
    processor_.SetLaneId(laneId);
    if (EchoReferenceHub* hub = GetEchoReferenceHub()) hub->AddReader(laneId);
}

InputLane::~InputLane() {
    if (EchoReferenceHub* hub = GetEchoReferenceHub()) hub->RemoveReader(laneId_);
    if (device_) device_->Destroy();
}

void InputLane::SetLoggers(std::shared_ptr<Logger> logger) {
    logger_ = logger;
    if (device_) device_->SetLogger(std::move(logger));
}

void InputLane::SetDeviceLogger(std::shared_ptr<Logger> logger) {
    if (device_) device_->SetLogger(std::move(logger));
}

void InputLane::Register(AudioEngineLink* engine) {
    registered_.insert(engine);
    if (registered_.size() == 1) SetLoggers(engine->GetLogger());
}

int32_t InputLane::Deregister(AudioEngineLink* engine) {
    if (!registered_.count(engine)) {
        if (logger_) {
            logger_->Debug("WendClientPrivate::InputLane::Deregister", "WendEngine %p unknown\n",
                           static_cast<void*>(engine));
        }
        return 0;
    }
    const std::shared_ptr<Logger> leaving = engine->GetLogger();
    registered_.erase(engine);
    if (registered_.empty()) {
        logger_.reset();
        // No member may be touched after delete this, so the function returns at once; on
        // kLaneDeleted the caller must forget the lane.
        delete this;
        return kLaneDeleted;
    }
    // The replacement logger comes from the remaining engine with the lowest address, the first in
    // the pointer-ordered set.
    if (leaving == logger_) SetLoggers((*registered_.begin())->GetLogger());
    return 0;
}

int32_t InputLane::StartCapture(AudioEngineLink* engine) {
    if (!registered_.count(engine)) return kNotRegistered;
    int32_t result = 0;
    // A device whose start failed is started again by the next engine rather than reported as running.
    if (!deviceRunning_ && device_) {
        result = device_->StartRec();
        deviceRunning_ = result == 0;
    }
    // The engine counts as recording even when the start failed, and the failure code is returned
    // to it.
    recording_.insert(engine);
    return result;
}

int32_t InputLane::StopCapture(AudioEngineLink* engine) {
    if (!registered_.count(engine)) return kNotRegistered;
    recording_.erase(engine);
    if (recording_.empty() && device_) {
        device_->StopRec();
        deviceRunning_ = false;
    }
    return 0;
}

std::string InputLane::GetDeviceName() const { return device_ ? device_->GetName() : std::string(); }

void InputLane::ProcessCapturedData(uint32_t count, std::unique_ptr<float[]> samples) {
    // A count that is not whole blocks drops the entire buffer: 960 is three blocks, 1000 is
    // discarded.
    if (count % kBlockSamples != 0) {
        if (logger_) {
            logger_->Debug("WendClientPrivate::InputLane::ProcessCapturedData", "Deleting bad mic data, %u, needed %u\n",
                           count, kBlockSamples);
        }
        return;
    }
    if (!samples) return;
    float reference[kBlockSamples];
    for (uint32_t offset = 0; offset < count; offset += kBlockSamples) {
        float* block = samples.get() + offset;
        // Each block reads its own 320 reference samples; with no hub the processor gets silence
        // as reference.
        if (EchoReferenceHub* hub = GetEchoReferenceHub()) {
            hub->ReadReference(laneId_, reference);
        } else {
            std::memset(reference, 0, sizeof reference);
        }
        processor_.Process(block, reference);

        const float outputLevel = processor_.GetOutputLevel();
        const int32_t request = processor_.GetVolumeRequest();
        // This is the square root of the output level: 0.01 gives -20 dB, and 10^(-20/20) is 0.1.
        const float level = std::pow(10.0f, DisplayDb(outputLevel) / 20.0f);
        // Only a request of -1 counts as overload, though any negative request lowers the
        // microphone volume.
        const uint8_t overload = request == -1 ? 1 : 0;
        if (request < 0) {
            AdjustMicrophoneVolume(GetDeviceName(), 0.95f, 0.2f, 1.0f);
        } else if (request > 0) {
            AdjustMicrophoneVolume(GetDeviceName(), 1.05f, 0.2f, 0.8f);
        }
        const uint8_t voice = processor_.GetHangover() > 0 ? 1 : 0;

        // The frame lives across calls, so one buffer may begin it and the next finish it; it is
        // allocated at its first block.
        if (blocksInFrame_ == 0) {
            frame_.reset(new float[kFrameSamples]);
            frameVoice_ = 0;
        }
        frameVoice_ |= voice;
        std::memcpy(frame_.get() + kBlockSamples * blocksInFrame_, block, kBlockSamples * sizeof(float));
        blocksInFrame_ += 1;
        // The overload and level handed on are those of the third block only.
        if (blocksInFrame_ == 3) {
            HandOn(overload, level);
            blocksInFrame_ = 0;
            frame_.reset();
        }
    }
}

void InputLane::HandOn(uint8_t overload, float level) {
    // A single registered engine gets the frame itself, moved and not copied, and is not asked
    // about recording or acceptance.
    if (registered_.size() == 1) {
        (*registered_.begin())->QueueCapturedAudio(laneId_, std::move(frame_), frameVoice_, overload, level);
        return;
    }
    for (AudioEngineLink* engine : registered_) {
        // Every other engine gets a copy in ascending address order, so frame_ stays whole for the
        // caller to free.
        if (!recording_.count(engine) || !engine->AcceptsCaptureFrom(laneId_)) continue;
        std::unique_ptr<float[]> copy(new float[kFrameSamples]);
        std::memcpy(copy.get(), frame_.get(), kFrameSamples * sizeof(float));
        engine->QueueCapturedAudio(laneId_, std::move(copy), frameVoice_, overload, level);
    }
}

void InputLane::Dump(FileIO& file) {
    file.Printf("\tInput lane %u: registered with:", laneId_);
    for (AudioEngineLink* engine : registered_) {
        // An engine's identity is its address (a pointer is 8 bytes here, so all of it is printed).
        file.Printf(" 0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(engine)));
    }
    file.Printf("\n");
    file.Printf("\t - Supression: %u\n", processor_.GetEchoSuppression() ? 1u : 0u);
    file.Printf(
        "\t - VAD %u InLevel %6.3f OutLevel %6.3f RefLevel %6.3f VoiceLevel %6.3f NoiseLevel %6.3f EchoLevel %6.3f "
        "AGCGain %6.3f\n",
        processor_.GetHangover() > 0 ? 1u : 0u, double(DisplayDb(processor_.GetInputLevel())),
        double(DisplayDb(processor_.GetOutputLevel())), double(DisplayDb(processor_.GetReferenceLevel())),
        double(DisplayDb(processor_.GetVoiceLevel())), double(DisplayDb(processor_.GetNoiseLevel())),
        double(DisplayDb(processor_.GetEchoLevel())), double(20.0f * std::log10(processor_.GetGain() + 1e-10f)));
    file.Printf("\t - ");
    if (device_) device_->PrintStatus(file);
}
