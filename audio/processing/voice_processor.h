#pragma once
// The capture cleaner of an input lane. Each call takes one 320-sample microphone block (20 ms at 16000 Hz)
// and the matching echo reference, suppresses loudspeaker echo and stationary noise per band, gates the
// result by voice activity, limits its power, applies the gain control and returns 320 cleaned samples one
// block late (the MDCT filterbank pair delays by a hop). On the way it asks for microphone-volume changes when
// the input clips or stays too quiet, and measures the levels that the lane and the device manager read.
//
// Every intermediate result is rounded to single precision, in the order the steps give it; the folder builds
// without contraction so no product is fused.
//
// The processor has no lock: its lane calls it under the device manager's lock. Audio logging makes three
// 60-second recorders (about 11.5 MB); make them with MakeAudioLogs before taking that lock and hand them
// over with SetAudioLogging(on, spare), then free what comes back after releasing it.

#include "audio/processing/echo_estimator.h"
#include "audio/processing/mdct_filterbank.h"
#include "audio/processing/voice_bands.h"

#include <array>
#include <cstdint>
#include <memory>

class AudioLogRecorder;

// The trackers and counters of the processor, carried from block to block. Levels are mean powers per
// coefficient (1/160 of a band-power sum).
struct VoiceProcessorState {
    std::array<float, kVoiceBands> smoothedPower{};   // S
    std::array<float, kVoiceBands> previousPower{};   // S of the previous block
    std::array<float, kVoiceBands> noiseFloor{};      // N
    std::array<float, kVoiceBands> echoPower{};       // E
    int32_t hangover = 0;              // 0 to 10; voice activity while > 0
    int32_t voiceRun = 0;              // consecutive voiced blocks
    int32_t quietReferenceRun = 0;     // consecutive blocks of silent reference
    int32_t adaptationCountdown = 0;   // blocks of forced echo adaptation left
    int32_t startAdaptation = 0;       // blocks granted when the reference next becomes active
    float voiceLevel = 0.0f;
    float noiseLevel = 0.0f;
    float echoLevel = 0.0f;
    float inputLevel = 0.0f;
    float outputLevel = 0.0f;
    float referenceLevel = 0.0f;
    float gain = 0.0f;                 // linear gain of the gain control, within [0.1, 40]
    int32_t requestHold = 0;
    int32_t volumeRequest = 0;         // -1 lower the microphone volume, +1 raise it, 0 leave it
    float clipIndicator = 0.0f;
    float voiceScore = 0.0f;
    float voiceTracker = 0.0f;
    float fluxContrast = 0.0f;         // dB
    int32_t contrastRun = 0;
    float spectralFlux = 0.0f;
    float fluxFloor = 0.0f;
    float fastFlux = 0.0f;
    bool fluxFloorSet = false;
};

class VoiceProcessor {
public:
    static constexpr int32_t kBlock = kVoiceBins;  // samples and coefficients per block
    static constexpr int32_t kEchoTaps = 10;       // blocks of reference history per band
    static constexpr int32_t kRestartAdaptation = 50;

    // The three recorders of audio logging: microphone as received, reference as received, output.
    struct AudioLogs {
        std::unique_ptr<AudioLogRecorder> mic;
        std::unique_ptr<AudioLogRecorder> ref;
        std::unique_ptr<AudioLogRecorder> out;
        AudioLogs();
        AudioLogs(AudioLogs&&) noexcept;
        AudioLogs& operator=(AudioLogs&&) noexcept;
        ~AudioLogs();
    };

    // All stages on, lane id 0, no recorders, default state (gain 4.0).
    VoiceProcessor();
    ~VoiceProcessor();
    VoiceProcessor(const VoiceProcessor&) = delete;
    VoiceProcessor& operator=(const VoiceProcessor&) = delete;

    // The default state; the stage switches, the lane id and the recorders stay as they are.
    void Reset();

    // One block: `mic` (320 samples) is replaced by the cleaned output; `ref` (320 reference samples) is used
    // as scratch and left holding the 320 coefficient gains. Samples that are not finite count as 0 and all
    // are clamped to [-100, 100] first.
    void Process(float* mic, float* ref);

    // P[b] = sum over band b's bins of weight x X^2, for 320 coefficients X.
    static void BandPowers(const float* coefficients, float* powers);
    // G[k] = sum over the bands b covering bin k of weight(b, k) x g[b]; 0 for bins 0 to 2.
    static void SpreadBandGains(const float* bandGains, float* coefficientGains);

    // Recorders named "LogMic.wav", "LogRef.wav", "LogOut.wav", mono, with the lane id as their id; one that
    // cannot be made is left absent. Call outside any lock the capture path takes.
    AudioLogs MakeAudioLogs() const;
    // On: each missing recorder is taken from `spare`; off: all three move into `spare`. Whatever `spare`
    // holds afterwards belongs to the caller, to be freed outside the capture path's locks.
    void SetAudioLogging(bool on, AudioLogs& spare);
    // The same, making and freeing the recorders in place.
    void SetAudioLogging(bool on);
    bool IsAudioLogging() const { return logs_.mic != nullptr; }

    // Multiplies every power tracker and echo weight by (newGain / previousGain)^2, unless that is 1.
    void RescaleLevels(float previousGain, float newGain);
    // Switches the gain control; once a block has run, the trackers are rescaled to the gain in force.
    void SetGainControl(bool on);
    bool GetGainControl() const { return gainControl_; }
    void SetEchoSuppression(bool on) { echoSuppression_ = on; }
    bool GetEchoSuppression() const { return echoSuppression_; }
    // Grants 50 blocks of echo adaptation at the next block whose reference is active.
    void RestartEchoAdaptation() { state_.startAdaptation = kRestartAdaptation; }

    void SetLaneId(uint32_t laneId) { laneId_ = laneId; }
    uint32_t GetLaneId() const { return laneId_; }

    int32_t GetVolumeRequest() const { return state_.volumeRequest; }
    int32_t GetHangover() const { return state_.hangover; }
    bool GetVoiceActivity() const { return state_.hangover > 0; }
    float GetNoiseLevel() const { return state_.noiseLevel; }
    float GetEchoLevel() const { return state_.echoLevel; }
    float GetVoiceLevel() const { return state_.voiceLevel; }
    float GetInputLevel() const { return state_.inputLevel; }
    float GetOutputLevel() const { return state_.outputLevel; }
    float GetReferenceLevel() const { return state_.referenceLevel; }
    float GetGain() const { return state_.gain; }

    // The trackers, for the state dump and for tests; MutableState lets a test start from a chosen state.
    const VoiceProcessorState& GetState() const { return state_; }
    VoiceProcessorState& MutableState() { return state_; }
    const EchoEstimator& GetEchoEstimator() const { return echo_; }
    EchoEstimator& GetEchoEstimator() { return echo_; }

private:
    void DetectClipping(const float* mic);
    void DecideVoiceActivity();
    void ControlAdaptation(const float* targets);
    void TrackLevels();
    void ControlGain();

    AnalysisFilterbank micAnalysis_;
    AnalysisFilterbank refAnalysis_;
    SynthesisFilterbank synthesis_;
    EchoEstimator echo_;
    bool noiseSuppression_ = true;
    bool echoSuppression_ = true;
    bool voiceGate_ = true;
    bool outputLimiter_ = true;
    bool gainControl_ = true;
    bool clipDetection_ = true;
    VoiceProcessorState state_;
    uint32_t laneId_ = 0;
    AudioLogs logs_;
};
