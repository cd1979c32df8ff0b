/*
 * Runs the per-block capture pipeline. It sanitises both blocks, checks for clipping, and
 * transforms microphone and reference into MDCT coefficients. It then collapses these into 18
 * weighted band powers and derives per-band suppression gains from tracked noise floors, an echo
 * estimate and a voice-activity hangover. The band gains are spread back over the 320
 * coefficients, optionally limited, and turned back into samples by the synthesis filterbank. All
 * trackers live in state_, and Process calls its helpers in a fixed order because each reads what
 * the previous one wrote. When the gain control moves the gain, RescaleLevels keeps every stored
 * power on the scale of the gained coefficients.
 */
#include "audio/processing/voice_processor.h"

#include "audio/files/audio_log_recorder.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace {

constexpr int32_t kWindow = 2 * VoiceProcessor::kBlock;
constexpr float kSampleLimit = 100.0f;
constexpr float kMeanPerCoefficient = 0.00625f;  // 1/160 of a band-power sum

// Voice-activity gate by hangover.
constexpr float kGate[11] = {0.0f, 0.05f, 0.15f, 0.3f, 0.5f, 0.7f, 0.85f, 0.95f, 1.0f, 1.0f, 1.0f};

// Clip detection.
constexpr float kClipLow = 0.96f;
constexpr float kClipHigh = 0.98f;
constexpr float kClipShare = 0.72f;
// The clip indicator is an exponential average weighting each block by 0.46. Starting from 0,
// three clipped blocks in a row give 0.46, 0.708 and 0.843, so the third crosses kClipTrigger.
constexpr float kClipWeight = 0.46f;
constexpr float kClipKeep = 1.0f - kClipWeight;
constexpr float kClipTrigger = 0.8f;

constexpr float kMaxGain = 40.0f;
constexpr float kMinGain = 0.1f;

// A recorder of the processor's logs, or none when its memory cannot be had.
std::unique_ptr<AudioLogRecorder> MakeRecorder(uint32_t laneId, const char* name) {
    try {
        // A failed allocation yields an absent recorder rather than an exception escaping from
        // MakeAudioLogs.
        return std::make_unique<AudioLogRecorder>(static_cast<int32_t>(laneId), name, 1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// These members are defaulted here rather than in the header because destroying a unique_ptr needs
// AudioLogRecorder complete, and the header only forward-declares it.
VoiceProcessor::AudioLogs::AudioLogs() = default;
VoiceProcessor::AudioLogs::AudioLogs(AudioLogs&&) noexcept = default;
VoiceProcessor::AudioLogs& VoiceProcessor::AudioLogs::operator=(AudioLogs&&) noexcept = default;
VoiceProcessor::AudioLogs::~AudioLogs() = default;

VoiceProcessor::VoiceProcessor() : echo_(kVoiceBands, kEchoTaps) {
    micAnalysis_.Init(kWindow);
    refAnalysis_.Init(kWindow);
    synthesis_.Init(kWindow);
    state_.gain = 1.0f;
    Reset();
}

VoiceProcessor::~VoiceProcessor() = default;

void VoiceProcessor::Reset() {
    VoiceProcessorState& s = state_;
    s.smoothedPower.fill(1.0f);
    s.previousPower.fill(1.0f);
    s.noiseFloor.fill(0.1f);
    s.echoPower.fill(0.0f);
    echo_.Clear();
    micAnalysis_.Clear();
    refAnalysis_.Clear();
    synthesis_.Clear();
    s.noiseLevel = 1e-7f;
    s.echoLevel = 1e-7f;
    s.voiceLevel = 0.005f;
    s.voiceTracker = 0.005f;
    s.hangover = 0;
    s.voiceRun = 0;
    s.quietReferenceRun = 0;
    s.adaptationCountdown = 0;
    s.startAdaptation = kRestartAdaptation;
    s.gain = 4.0f;
    s.inputLevel = 0.0f;
    s.outputLevel = 0.0f;
    s.referenceLevel = 0.0f;
    s.volumeRequest = 0;
    s.requestHold = 0;
    s.clipIndicator = 0.0f;
    s.voiceScore = 0.0f;
    s.spectralFlux = 0.0f;
    s.fluxContrast = 0.0f;
    s.fluxFloor = 0.0f;
    s.fastFlux = 0.0f;
    s.contrastRun = 0;
    s.fluxFloorSet = false;
}

void VoiceProcessor::BandPowers(const float* coefficients, float* powers) {
    const float* weight = kVoiceBandWeights;
    for (int b = 0; b < kVoiceBands; ++b) {
        const float* x = coefficients + kVoiceBandStart[b];
        float sum = 0.0f;
        for (int j = 0; j < kVoiceBandLength[b]; ++j) {
            const float square = x[j] * x[j];
            sum += weight[j] * square;
        }
        powers[b] = sum;
        weight += kVoiceBandLength[b];
    }
}

void VoiceProcessor::SpreadBandGains(const float* bandGains, float* coefficientGains) {
    std::fill(coefficientGains, coefficientGains + kVoiceBins, 0.0f);
    const float* weight = kVoiceBandWeights;
    for (int b = 0; b < kVoiceBands; ++b) {
        float* g = coefficientGains + kVoiceBandStart[b];
        for (int j = 0; j < kVoiceBandLength[b]; ++j) g[j] += weight[j] * bandGains[b];
        weight += kVoiceBandLength[b];
    }
}

void VoiceProcessor::Process(float* mic, float* ref) {
    VoiceProcessorState& s = state_;
    s.voiceScore = 0.0f;
    s.referenceLevel = 0.0f;
    s.inputLevel = 0.0f;

    // The logs take the blocks before sanitising, so recordings keep non-finite and out-of-range
    // samples exactly as received.
    if (logs_.mic) logs_.mic->AddSamples(mic, kBlock);
    if (logs_.ref) logs_.ref->AddSamples(ref, kBlock);

    for (float* block : {mic, ref}) {
        for (int32_t i = 0; i < kBlock; ++i) {
            // NaN must become 0 before the clamp, because std::clamp passes NaN through unchanged.
            const float x = std::isfinite(block[i]) ? block[i] : 0.0f;
            block[i] = std::clamp(x, -kSampleLimit, kSampleLimit);
        }
    }

    if (clipDetection_) DetectClipping(mic);

    // After Forward, both buffers are read as 320 MDCT coefficients. The gain is therefore applied
    // to coefficients, and the microphone band powers already include it.
    refAnalysis_.Forward(ref);
    micAnalysis_.Forward(mic);
    if (gainControl_) {
        for (int32_t k = 0; k < kBlock; ++k) mic[k] *= s.gain;
    }

    float refPower[kVoiceBands];
    float micPower[kVoiceBands];
    BandPowers(ref, refPower);
    BandPowers(mic, micPower);

    if (echoSuppression_) {
        echo_.PushReference(refPower);
        echo_.Estimate();
        const float* estimate = echo_.GetEstimate();
        for (int b = 0; b < kVoiceBands; ++b) {
            float& e = s.echoPower[b];
            // The echo power rises to a larger estimate at once but falls only halfway per block:
            // a value of 4 with an estimate of 2 becomes 3.
            e = e < estimate[b] ? estimate[b] : 0.5f * e + 0.5f * estimate[b];
        }
    } else {
        s.echoPower.fill(0.0f);
    }

    // A noisy line needs more evidence per band before it counts as voice.
    const float evidenceStep = s.noiseLevel >= 0.001f ? 0.1f : 0.005f;
    float targets[kVoiceBands];
    float flux = 0.0f;
    for (int b = 0; b < kVoiceBands; ++b) {
        const float m = micPower[b];
        s.inputLevel += m;
        s.referenceLevel += refPower[b];
        float& smoothed = s.smoothedPower[b];
        // Adding 1e-7 keeps every smoothed power above zero, which the division by smoothed in the
        // gain loop relies on.
        smoothed = 0.5f * smoothed + 0.5f * (m + 1e-7f);
        if (b < 8) flux += std::fabs(smoothed - s.previousPower[b]);
        s.previousPower[b] = smoothed;
        float& floor = s.noiseFloor[b];
        const float echo = s.echoPower[b];
        // The floor grows 2.5% per block while it is above the echo power, then moves halfway down
        // toward a lower smoothed power. A floor of 1 with a smoothed power of 0.6 becomes 1.025,
        // then 0.8125.
        if (floor > echo) floor *= 1.025f;
        if (floor > smoothed) floor = 0.5f * floor + 0.5f * smoothed;
        const float residual = m - 2.0f * floor;
        targets[b] = std::max(residual, 0.0f);
        // Each band adds the share of its power not explained by noise or echo. A larger evidence
        // step shrinks the share contributed by weak bands.
        const float q = (residual - 2.0f * echo) / (m + evidenceStep);
        if (q > 0.0f) s.voiceScore += q;
    }
    s.spectralFlux = std::sqrt(flux);
    s.inputLevel *= kMeanPerCoefficient;
    s.referenceLevel *= kMeanPerCoefficient;

    DecideVoiceActivity();
    ControlAdaptation(targets);

    const float noiseOn = noiseSuppression_ ? 1.0f : 0.0f;
    const float echoOn = echoSuppression_ ? 1.0f : 0.0f;
    float bandGains[kVoiceBands];
    for (int b = 0; b < kVoiceBands; ++b) {
        const float smoothed = s.smoothedPower[b];
        // The 1.3 and 1.5 over-subtraction terms count only when their stage is on. The squared
        // ratio, floored at 0.02, is the band gain: smoothed 1, floor 0.5 and no echo give 0.35^2
        // = 0.1225.
        float g = smoothed - s.noiseFloor[b] * 1.3f * noiseOn - s.echoPower[b] * 1.5f * echoOn;
        if (g < 0.0f) g = 0.0f;
        const float ratio = g / smoothed;
        g = ratio * ratio;
        if (g < 0.02f) g = 0.02f;
        // kGate fades the gain over the last blocks of hangover and mutes the band at hangover 0.
        // DecideVoiceActivity keeps hangover within 0 to 10, which keeps the index in range.
        if (voiceGate_) g *= kGate[s.hangover];
        bandGains[b] = g;
    }

    float* gains = ref;  // the reference coefficients are no longer needed
    // The 18 band gains become 320 coefficient gains; bins 0 to 2 stay at 0, so everything below
    // 75 Hz is removed.
    SpreadBandGains(bandGains, gains);
    float outPower = 0.0f;
    for (int32_t k = 0; k < kBlock; ++k) {
        mic[k] *= gains[k];
        outPower += mic[k] * mic[k];
    }
    s.outputLevel = outPower * kMeanPerCoefficient;

    if (outputLimiter_) {
        // The limiter divides the power by 1 + 10P and the amplitudes by its square root. An
        // output level of 0.1 gives k = 0.5, which halves the level and scales each coefficient by
        // about 0.707.
        const float k = 1.0f / (10.0f * s.outputLevel + 1.0f);
        s.outputLevel = k * s.outputLevel;
        const float amplitude = std::sqrt(k);
        for (int32_t i = 0; i < kBlock; ++i) mic[i] *= amplitude;
    }

    synthesis_.Inverse(mic);

    // TrackLevels needs this block's final output level, so it must follow the limiter;
    // ControlGain then uses the voice level it updated.
    TrackLevels();
    if (gainControl_) ControlGain();

    if (logs_.out) logs_.out->AddSamples(mic, kBlock);
}

void VoiceProcessor::DetectClipping(const float* mic) {
    VoiceProcessorState& s = state_;
    int32_t above = 0;
    int32_t high = 0;
    for (int32_t i = 0; i < kBlock; ++i) {
        const float magnitude = std::fabs(mic[i]);
        above += magnitude > kClipLow;
        high += magnitude > kClipHigh;
    }
    // A block counts as clipped when more than 72% of its samples above 0.96 also exceed 0.98.
    const bool clipped = above > 0 && static_cast<float>(high) / static_cast<float>(above) > kClipShare;
    s.clipIndicator = kClipWeight * (clipped ? 1.0f : 0.0f) + kClipKeep * s.clipIndicator;
    // A request lasts one block: the next block counts requestHold down to 0 and clears the
    // request, so requests come at most every other block.
    if (s.clipIndicator > kClipTrigger && s.requestHold <= 0) {
        s.volumeRequest = -1;
        s.requestHold = 1;
    } else if (s.gain >= kMaxGain && s.requestHold <= 0) {
        s.volumeRequest = 1;
        s.requestHold = 1;
    } else {
        s.requestHold = std::max(s.requestHold - 1, 0);
        s.volumeRequest = 0;
    }
}

void VoiceProcessor::DecideVoiceActivity() {
    VoiceProcessorState& s = state_;
    // A score above 3.8 opens or refreshes the ten-block hangover. While the hangover runs, 2.4 is
    // enough to refresh it; otherwise it counts down. voiceRun keeps counting until the hangover
    // reaches 0.
    if (s.voiceScore > 3.8f) {
        ++s.voiceRun;
        s.hangover = 10;
    } else if (s.hangover > 0) {
        ++s.voiceRun;
        if (s.voiceScore > 2.4f) {
            s.hangover = 10;
        } else {
            --s.hangover;
        }
    } else {
        s.voiceRun = 0;
    }
}

void VoiceProcessor::ControlAdaptation(const float* targets) {
    VoiceProcessorState& s = state_;
    if (s.referenceLevel < 0.001f) {
        ++s.quietReferenceRun;
    } else {
        // The echo path may have changed while the far end was silent: relearn while nobody near talks.
        if (s.quietReferenceRun >= 50 && s.voiceRun <= 1) s.adaptationCountdown = std::max(s.adaptationCountdown, 15);
        // A restart grant takes effect only once the reference is active, and it never shortens a
        // longer countdown already running.
        if (s.startAdaptation > 0) {
            s.adaptationCountdown = std::max(s.adaptationCountdown, s.startAdaptation);
            s.startAdaptation = 0;
        }
        s.quietReferenceRun = 0;
    }
    // Echo weights adapt in blocks without voice activity, or in any block while a forced
    // countdown is running.
    if (echoSuppression_ && (s.hangover == 0 || s.adaptationCountdown != 0)) echo_.Adapt(targets, 0.1f, 0.001f);
    if (s.adaptationCountdown != 0) --s.adaptationCountdown;
}

void VoiceProcessor::TrackLevels() {
    VoiceProcessorState& s = state_;
    float noiseSum = 0.0f;
    float echoSum = 0.0f;
    for (int b = 0; b < kVoiceBands; ++b) {
        noiseSum += s.noiseFloor[b];
        echoSum += s.echoPower[b];
    }
    // 6.25e-5 is 0.01 x 1/160, so these are slow averages of the summed trackers, expressed as
    // mean power per coefficient.
    s.noiseLevel = 0.99f * s.noiseLevel + 6.25e-5f * noiseSum;
    s.echoLevel = 0.99f * s.echoLevel + 6.25e-5f * echoSum;

    if (s.voiceRun <= 1) s.voiceTracker = s.voiceLevel;
    // Talking means at least ten voiced blocks with at least five hangover blocks left. The
    // tracker restarts from voiceLevel at each new run and follows the output only while talking.
    const bool talking = s.voiceRun >= 10 && s.hangover >= 5;
    if (talking) s.voiceTracker = 0.99f * s.voiceTracker + 0.01f * s.outputLevel;

    s.fastFlux = 0.7f * s.fastFlux + 0.3f * s.spectralFlux;
    // The floor rises very slowly and falls fast, is never above the fast flux, and starts equal
    // to the fast flux on the first block. fluxFloorSet also marks that a block has run.
    if (s.fluxFloor <= s.spectralFlux) {
        s.fluxFloor = 0.9995f * s.fluxFloor + 0.0005f * s.spectralFlux;
    } else {
        s.fluxFloor = 0.93f * s.fluxFloor + 0.07f * s.spectralFlux;
    }
    if (s.fluxFloor > s.fastFlux) s.fluxFloor = s.fastFlux;
    if (!s.fluxFloorSet) {
        s.fluxFloor = s.fastFlux;
        s.fluxFloorSet = true;
    }
    // A contrast of 15 dB means the fast flux is about 5.6 times its floor.
    s.fluxContrast = 20.0f * std::log10(s.fastFlux + 1e-10f) - 20.0f * std::log10(s.fluxFloor + 1e-10f);

    // The voice level follows the output only through talk with clear spectral movement, not through
    // steady sounds that hold the voice gate open.
    if (s.hangover <= 0) {
        s.contrastRun = 0;
    } else if (s.fluxContrast > 15.0f) {
        ++s.contrastRun;
    }
    if (s.contrastRun > 10 && talking) s.voiceLevel = s.voiceTracker;
}

void VoiceProcessor::ControlGain() {
    VoiceProcessorState& s = state_;
    const float previous = s.gain;
    if (s.voiceLevel > 0.02f) s.gain *= 0.97f;
    if (s.voiceLevel < 0.005f && s.noiseLevel < 0.0025f) s.gain *= 1.01f;
    // Compensate in advance the microphone-volume change the lane is asked for.
    if (s.volumeRequest == 1) {
        s.gain *= 0.95f;
    } else if (s.volumeRequest == -1) {
        s.gain *= 1.05f;
    }
    s.gain = std::min(std::max(s.gain, kMinGain), kMaxGain);
    // The trackers hold powers of gained coefficients, so they scale by the squared gain ratio: a
    // gain going from 4 to 3.88 gives x = 0.9409.
    RescaleLevels(previous, s.gain);
}

void VoiceProcessor::RescaleLevels(float previousGain, float newGain) {
    const float ratio = newGain / previousGain;
    const float x = ratio * ratio;
    if (x == 1.0f) return;
    VoiceProcessorState& s = state_;
    echo_.ScaleWeights(x);
    s.voiceLevel *= x;
    s.voiceTracker *= x;
    s.noiseLevel *= x;
    s.echoLevel *= x;
    for (int b = 0; b < kVoiceBands; ++b) {
        s.smoothedPower[b] *= x;
        s.previousPower[b] *= x;
        s.noiseFloor[b] *= x;
        s.echoPower[b] *= x;
    }
}

void VoiceProcessor::SetGainControl(bool on) {
    if (on == gainControl_) return;
    gainControl_ = on;
    // Before any block has run, the trackers hold defaults rather than measured powers, so nothing
    // is rescaled.
    if (!state_.fluxFloorSet) return;
    if (on) {
        RescaleLevels(1.0f, state_.gain);
    } else {
        RescaleLevels(state_.gain, 1.0f);
    }
}

VoiceProcessor::AudioLogs VoiceProcessor::MakeAudioLogs() const {
    AudioLogs logs;
    logs.mic = MakeRecorder(laneId_, "LogMic.wav");
    logs.ref = MakeRecorder(laneId_, "LogRef.wav");
    logs.out = MakeRecorder(laneId_, "LogOut.wav");
    return logs;
}

void VoiceProcessor::SetAudioLogging(bool on, AudioLogs& spare) {
    for (auto member : {&AudioLogs::mic, &AudioLogs::ref, &AudioLogs::out}) {
        auto& mine = logs_.*member;
        auto& theirs = spare.*member;
        if (on) {
            // When turning on, only empty slots are filled, so spare keeps any recorder that was
            // not needed.
            if (!mine) std::swap(mine, theirs);
        } else if (mine) {
            // When turning off, whatever spare held in that slot is dropped first. The active
            // recorder then moves into spare, leaving the slot empty.
            if (theirs) theirs.reset();
            std::swap(mine, theirs);
        }
    }
}

void VoiceProcessor::SetAudioLogging(bool on) {
    AudioLogs spare;
    // New recorders are made only when some slot is empty. spare is destroyed on return, freeing
    // recorders that were switched off or left unused.
    if (on && !(logs_.mic && logs_.ref && logs_.out)) spare = MakeAudioLogs();
    SetAudioLogging(on, spare);
}
