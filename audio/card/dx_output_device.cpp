/*
 * Plays the lane's rendered frames through one looping 16-bit buffer of frameCount_ frames. It
 * tracks three byte positions: nextPlayPos_, the frame the play cursor should enter next;
 * nextWritePos_, where the next frame goes; and counter_, the bytes queued between the two. Init
 * and StopPlay set these from the jitter depth, PlayOutput writes one frame and raises counter_,
 * and PlayTick retires one frame per call through PlayedSample. When the cursor is found outside
 * the expected region, or too much is queued, reset_buffers realigns all three around the cursor
 * and reports the new latency to the echo-reference hub. Every write into the play ring goes
 * through AddSample.
 */
#include "audio/card/dx_output_device.h"

#include "audio/card/dx_input_device.h"
#include "audio/card/dx_wav_buffer.h"
#include "audio/devices/audio_format.h"
#include "audio/devices/jitter_depth.h"
#include "audio/lanes/echo_reference_hub.h"
#include "audio/lanes/engine_link.h"
#include "audio/lanes/output_lane_link.h"
#include "audio/processing/channel_interleave.h"
#include "dsp/convert.h"
#include "foundation/file_io.h"
#include "foundation/log_level.h"
#include "foundation/logger.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>

namespace {
constexpr uint32_t kPriorityLevel = 2;

// Masks exist only for 1, 2, 5 and 7 channels; any other count gets 0.
uint32_t ChannelMask(uint32_t channels) {
    switch (channels) {
        case 1: return 0x4;
        case 2: return 0x3;
        case 5: return 0x37;
        case 7: return 0x637;
        default: return 0;
    }
}
}  // namespace

DXOutputDevice::DXOutputDevice() : OutputDevice("", 0, kDeviceTypeGenericOutput) {}

DXOutputDevice::DXOutputDevice(const std::string& description, const platform::SoundDeviceId& deviceId, uint32_t id,
                               uint32_t type, void* window)
    : OutputDevice(description, id, type), window_(window) {
    guid_ = SoundDeviceGuid("dxod", deviceId);
    live_ = 1;
}

DXOutputDevice::~DXOutputDevice() {
    resamplers_.clear();
    DeleteWavBuffers();
    playBuffer_.reset();
    dsound_.reset();
}

void DXOutputDevice::Log(int32_t level, const char* tag, const char* format, ...) {
    if (!logger_) return;
    va_list args;
    va_start(args, format);
    logger_->Write(level, tag, format, args);
    va_end(args);
}

void DXOutputDevice::CopyFrom(const OutputDevice& other) {
    OutputDevice::CopyFrom(other);
    if (const auto* source = dynamic_cast<const DXOutputDevice*>(&other)) window_ = source->window_;
}

OutputDevice* DXOutputDevice::Clone() {
    auto* copy = new (std::nothrow) DXOutputDevice();
    if (copy) copy->CopyFrom(*this);
    return copy;
}

// The clamp works on signed values, so a negative engine depth lands on kMinJitterDepth instead of
// wrapping. Without a lane or engine the lowest depth is used.
uint32_t DXOutputDevice::JitterDepth() const {
    constexpr int32_t kLowest = kMinJitterDepth;
    constexpr int32_t kHighest = kMaxJitterDepth;
    const int32_t depth = lane_ && lane_->engine ? lane_->engine->GetJitterDepth() : kLowest;
    return uint32_t(std::clamp(depth, kLowest, kHighest));
}

// A missing play buffer counts as a failed read. Both cursors at 0 is only logged and is still
// accepted.
bool DXOutputDevice::Cursors(const char* tag, uint32_t* play, uint32_t* write, bool withStatus) {
    const int32_t result = playBuffer_ ? playBuffer_->GetCurrentPosition(play, write) : platform::kSoundInvalidCall;
    if (result < 0) {
        if (withStatus) {
            Log(ERROR, tag, "Failed to get current position properly on play buffer - %X\n", uint32_t(result));
        } else {
            Log(ERROR, tag, "Failed to get current position properly on play buffer \n");
        }
        return false;
    }
    if (*play == 0 && *write == 0) Log(DEBUG, tag, "GetCurrentPosition() returned 0 for both\n");
    return true;
}

// The size is formed in 64 bits, so a product above UINT32_MAX fails as an invalid parameter
// instead of wrapping. A stereo play ring is 11520 * 20 = 230400 bytes.
int32_t DXOutputDevice::CreateOutputBuffer(uint32_t frameBytes, const platform::WaveFormat& format,
                                           std::unique_ptr<platform::SoundBuffer>* buffer, uint32_t frameCount) {
    if (!dsound_) return 5;
    const uint64_t bytes = uint64_t(frameBytes) * frameCount;
    const int32_t result = bytes > UINT32_MAX ? platform::kSoundInvalidParam
                                              : dsound_->CreateSoundBuffer(format, uint32_t(bytes), buffer);
    if (result < 0) {
        Log(CRITICAL, "DXOutputDevice::CreateOutputBuffer", "Failed to create 3D sound buffer - %X\n", uint32_t(result));
        buffer->reset();
        return kDeviceCreateFailed;
    }
    return kDeviceOk;
}

int32_t DXOutputDevice::Init(OutputLaneLink* lane, uint32_t subDevice, uint32_t channels) {
    const char* tag = "DXOutputDevice::Init";
    if (subDevice != 0) return kDeviceUnknownSubDevice;
    if (live_) return kDeviceInitTwice;
    // Zero channels would make frameBytes_ zero, and every position below is divided by it or
    // taken modulo it.
    if (channels == 0) return kDeviceCreateFailed;
    OutputDevice::Init(lane, subDevice, channels);
    // Live from here on; a failure below clears it again, so that a later Init may retry.
    const int32_t opened = platform::CurrentSoundSystem().OpenPlayback(SoundIdOfGuid(guid_), &dsound_);
    if (opened < 0) {
        Log(CRITICAL, tag, "Could not create DirectSound playback device - %X\n", uint32_t(opened));
        dsound_.reset();
        live_ = 0;
        return kDeviceCreateFailed;
    }
    const int32_t level = dsound_->SetCooperativeLevel(window_, kPriorityLevel);
    if (level < 0) {
        Log(CRITICAL, tag, "Failed to set Cooperative level to DSSCL_PRIORITY - %X\n", uint32_t(level));
        dsound_.reset();
        live_ = 0;
        return kDeviceCreateFailed;
    }
    // For 2 channels at 48000 Hz this gives 192000 bytes a second and 4-byte blocks.
    platform::WaveFormat format;
    format.formatTag = platform::kWaveFormatExtensible;
    format.channels = uint16_t(channels);
    format.samplesPerSecond = rate_;
    format.bytesPerSecond = channels * rate_ * 2;
    format.blockAlign = uint16_t(channels * 2);
    format.bitsPerSample = 16;
    format.channelMask = ChannelMask(channels);
    // A frame is 2880 samples per channel, or 60 ms at 48000 Hz, so 2 channels make 11520 bytes.
    frameBytes_ = frameSamples_ * channels * 2;
    if (CreateOutputBuffer(frameBytes_, format, &playBuffer_, frameCount_) != kDeviceOk) {
        dsound_.reset();
        Log(CRITICAL, "DXOutputDevice::Create", "Failed to Create output buffers\n");
        live_ = 0;
        return kDeviceCreateFailed;
    }
    // The whole ring is silenced before any position is set, so the cursor meets silence before
    // the first write.
    ClearBuffer();
    // Depth D puts the first write D frames past nextPlayPos_, and counter_ equals that gap. With
    // D = 3 and 11520-byte frames: counter_ 34560, nextPlayPos_ 11520, nextWritePos_ 46080.
    const uint32_t depth = JitterDepth();
    counter_ = depth * frameBytes_;
    nextPlayPos_ = frameBytes_;
    nextWritePos_ = (depth + 1) * frameBytes_;
    resamplers_.clear();
    // Each channel has its own upsampler, up rate_ / kLaneRate and down 1, so each keeps its own
    // delay line.
    for (uint32_t c = 0; c < channels; ++c) {
        auto resampler = std::make_unique<Resampler>();
        resampler->Init(int32_t(rate_ / kLaneRate), 1);
        resamplers_.push_back(std::move(resampler));
    }
    return kDeviceOk;
}

// A single call covers frameCount_ * frameSamples_ * channels_ samples, which is Total() bytes,
// with no hub frame and no reset on failure.
void DXOutputDevice::ClearBuffer() {
    std::vector<float> silence(size_t(frameCount_) * frameSamples_ * channels_, 0.0f);
    AddSample(0, playBuffer_.get(), silence.data(), uint32_t(silence.size()), nullptr, false);
}

// Returns true when playback did not start and false when it did. A device that is not live or has
// no ring reports not started.
bool DXOutputDevice::StartPlay() {
    const char* tag = "DXOutputDevice::StartPlay";
    if (!live_ || !playBuffer_) return true;
    // Without its filter an upsampler would leave its channel unwritten.
    for (const auto& resampler : resamplers_) {
        if (!resampler->HasFilter()) {
            Log(ERROR, tag, "Playback resampler has no filter\n");
            return true;
        }
    }
    const int32_t result = playBuffer_->Start(true);
    if (result < 0) {
        Log(ERROR, tag, "Error starting playback - %X\n", uint32_t(result));
        return true;
    }
    return false;
}

void DXOutputDevice::StopPlay() {
    const char* tag = "DXOutputDevice::StopPlay";
    if (!live_ || !playBuffer_) return;
    int32_t result = playBuffer_->Stop();
    if (result < 0) {
        Log(ERROR, tag, "Error from Stop() - %X\n", uint32_t(result));
        return;
    }
    // The cursor is rewound and the positions return to the values Init set. The ring contents are
    // left as they are.
    result = playBuffer_->SetCurrentPosition(0);
    if (result < 0) {
        Log(ERROR, tag, "Error from SetCurrentPosition() - %X\n", uint32_t(result));
        return;
    }
    const uint32_t depth = JitterDepth();
    counter_ = depth * frameBytes_;
    nextPlayPos_ = frameBytes_;
    nextWritePos_ = (depth + 1) * frameBytes_;
}

bool DXOutputDevice::PlayOutput(const float* samples, uint32_t count) {
    const char* tag = "DXOutputDevice::PlayOutput";
    // Only whole frames are taken: 960 planar samples per channel, so 1920 for stereo. Returns
    // true only when the frame reached the ring.
    if (!playBuffer_ || !samples || channels_ == 0 || count != 960 * channels_) return false;
    uint32_t play = 0, write = 0;
    if (!Cursors(tag, &play, &write, false)) return false;
    // Each lane sample becomes three, so 1920 stereo samples make 5760, which is 11520 bytes or
    // exactly one frame.
    const uint32_t m = count * 3;
    std::vector<float> upsampled, interleaved;
    try {
        upsampled.assign(m, 0.0f);
        interleaved.assign(m, 0.0f);
    } catch (const std::bad_alloc&) {
        Log(ERROR, tag, "Failed to allocate interleaved output buffer \n");
        return false;
    }
    const uint32_t k = count / channels_;
    for (uint32_t c = 0; c < channels_ && c < resamplers_.size(); ++c) {
        // The input is planar: channel c starts at c * k, and its 3 * k upsampled samples go to c
        // * 3 * k before interleaving.
        resamplers_[c]->Process(samples + size_t(c) * k, upsampled.data() + size_t(c) * 3 * k, int32_t(k));
    }
    InterleaveChannels(int32_t(m), upsampled.data(), interleaved.data(), int32_t(channels_));
    const uint32_t total = Total();
    // The write position has fallen behind the cursor by more than the queue allows. With a
    // 230400-byte ring, play 100000, nextWritePos_ 50000 and counter_ 34560, the distance 180400
    // exceeds 46080. The realignment comes before the write so the frame lands at the new
    // nextWritePos_.
    if (nextWritePos_ <= play && total - play + nextWritePos_ > counter_ + frameBytes_) {
        Log(DEBUG, tag, "Resetting buffers because nextwrite (%u) < = (%u) && %u + %u * %u - %u > %u\n", nextWritePos_,
            play, nextWritePos_, frameCount_, frameBytes_, play, counter_);
        reset_buffers();
    }
    if (AddSample(nextWritePos_, playBuffer_.get(), interleaved.data(), m, samples, true)) return false;
    counter_ += 2 * m;
    nextWritePos_ = (nextWritePos_ + 2 * m) % total;
    return true;
}

// check is set for frames from PlayOutput. Only then does a failure trigger a reset and does the
// hub receive the frame.
bool DXOutputDevice::AddSample(uint32_t writePos, platform::SoundBuffer* buffer, const float* samples, uint32_t count,
                               const float* hubFrame, bool check) {
    const char* tag = "DXOutputDevice::AddSample";
    uint32_t play = 0, write = 0;
    if (!Cursors(tag, &play, &write, true)) return false;
    const double f = double(frameBytes_);
    if (check) {
        Log(DEBUG, tag, "writepos: %.2f\tplayc: %.2f\twritec: %.2f\tcounter: %.2f\tbuffersize: %u", writePos / f,
            play / f, write / f, counter_ / f, frameBytes_);
    }
    const uint32_t total = Total();
    uint64_t writeCursor = write;
    // A write cursor below the play cursor is treated as wrapped and lifted by Total() only when
    // the gap is under five frames. Larger gaps keep the raw value.
    if (write < play) {
        const uint32_t d = total - play + write;
        if (d < 5 * frameBytes_) {
            writeCursor = uint64_t(write) + total;
            Log(DEBUG, tag, "BadPos, fixing it writepos: %.2f\tplayc: %.2f\twritec: %.2f\tcounter: %.2f\tbuffersize: %u\n",
                writePos / f, play / f, double(writeCursor) / f, counter_ / f, frameBytes_);
        } else {
            Log(WARNING, tag,
                "Bad writepos - creative XFi USB error - ignored: writepos: %.2f\tplayc: %.2f\twritec: %.2f\tcounter: "
                "%.2f\n",
                writePos / f, play / f, write / f, counter_ / f);
        }
    }
    // The span between the cursors is about to be played and is not written. With play 11520 and
    // the write cursor at 23040, writePos 15000 is refused.
    if (play < writePos && writePos < writeCursor) {
        Log(WARNING, tag,
            "Write would be in bad pos. (probably just empty which is ok): writepos: %.2f\tplayc: %.2f\twritec: "
            "%.2f\tcounter: %.2f\n",
            writePos / f, play / f, double(writeCursor) / f, counter_ / f);
        if (check) reset_buffers();
        return true;
    }
    void* first = nullptr;
    void* second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    const uint32_t bytes = count * 2;
    // The lock may split the range at the ring end. The converted samples fill the first piece,
    // and the rest go into the second.
    const int32_t locked = buffer->Lock(writePos, bytes, &first, &firstBytes, &second, &secondBytes);
    if (locked < 0 || firstBytes + secondBytes != bytes) {
        if (locked < 0) {
            Log(ERROR, tag, "Failed to lock play buffer - %X\n", uint32_t(locked));
        } else {
            Log(ERROR, tag, "Failed to lock play buffer properly (wrong size) - %u + %u != %u\n", firstBytes,
                secondBytes, bytes);
            buffer->Unlock(first, firstBytes, second, secondBytes);
        }
        if (check) reset_buffers();
        return true;
    }
    std::vector<int16_t> converted(count);
    dspConvertF32ToS16(samples, converted.data(), int(count), 1, -15);
    std::memcpy(first, converted.data(), firstBytes);
    if (second && secondBytes) std::memcpy(second, reinterpret_cast<uint8_t*>(converted.data()) + firstBytes, secondBytes);
    const int32_t unlocked = buffer->Unlock(first, firstBytes, second, secondBytes);
    if (unlocked < 0) {
        Log(ERROR, tag, "Failed to unlock play buffer - %X\n", uint32_t(unlocked));
        return false;
    }
    EchoReferenceHub* hub = GetEchoReferenceHub();
    // The hub receives the frame before upsampling: n = count / (3 * channels_) = 960 samples per
    // channel, with channel c at c * n.
    if (check && hubFrame && hub && lane_) {
        const uint32_t n = count / (3 * channels_);
        hub->BeginFrame(lane_->outputId);
        for (uint32_t c = 0; c < channels_; ++c) hub->AddPlayed(lane_->outputId, hubFrame + size_t(c) * n, n);
        hub->CommitFrame(lane_->outputId);
    }
    return false;
}

// The frame four behind nextPlayPos_ is silenced, wrapping past the ring start. A looping cursor
// that comes back without a new write then meets silence, not old audio. With nextPlayPos_ at
// frame 2 of 20, this is frame 18.
void DXOutputDevice::PlayedSample() {
    const uint32_t total = Total();
    const uint32_t pos = nextPlayPos_ >= 4 * frameBytes_ ? nextPlayPos_ - 4 * frameBytes_
                                                         : nextPlayPos_ + total - 4 * frameBytes_;
    const double f = double(frameBytes_);
    Log(DEBUG, "DXOutputDevice::PlayedSample", "1 Zeroing buffer at position %f nextplaypos %f \n", pos / f,
        nextPlayPos_ / f);
    std::vector<float> silence(size_t(frameSamples_) * channels_, 0.0f);
    AddSample(pos, playBuffer_.get(), silence.data(), uint32_t(silence.size()), nullptr, false);
    nextPlayPos_ = (nextPlayPos_ + frameBytes_) % total;
    // counter_ is unsigned, so below one frame it is left as it is rather than wrapping.
    if (counter_ >= frameBytes_) counter_ -= frameBytes_;
}

int32_t DXOutputDevice::PlayTick() {
    const char* tag = "DXOutputDevice::PlayTick";
    if (!playBuffer_) return kDeviceOk;
    uint32_t play = 0, write = 0;
    if (!Cursors(tag, &play, &write, true)) return kDevicePositionFailed;
    const uint32_t total = Total();
    const uint32_t e = nextPlayPos_;
    const double f = double(frameBytes_);
    // The cursor has reached nextPlayPos_ and is still within the queued bytes, either directly or
    // across the ring end. An example is nextPlayPos_ 11520, counter_ 34560 and play 12000. One
    // frame is retired per tick.
    const bool entered = (e <= play && uint64_t(play) <= uint64_t(e) + counter_) ||
                         (play < e && total - e + play < counter_);
    if (entered) {
        Log(DEBUG, tag, "Play sample 1 - playc %f nextplaypos %f counter %f\n", play / f, e / f, counter_ / f);
        PlayedSample();
        return kDeviceOk;
    }
    // A cursor still inside the frame just before nextPlayPos_ is the normal wait; this includes
    // the last frame when nextPlayPos_ is 0. Anywhere else the queue has run dry and the positions
    // are realigned.
    const uint32_t playFrame = play / frameBytes_;
    if (e == 0 && playFrame == frameCount_ - 1) {
        Log(DEBUG, tag, "Not play sample 1 - playc in good position - playc %f nextplaypos %f counter %f\n", play / f,
            e / f, counter_ / f);
    } else if (e / frameBytes_ == playFrame + 1) {
        Log(DEBUG, tag, "Not play sample 2 - playc in good position - playc %f nextplaypos %f counter %f\n", play / f,
            e / f, counter_ / f);
    } else {
        Log(DEBUG, tag, "Buffer emptied - playc %u nextplaypos %u counter %u\n", playFrame, e / frameBytes_,
            counter_ / frameBytes_);
        reset_buffers();
        return kDeviceOk;
    }
    // More than maxCounter_ frames queued (14 by default) is trimmed by realigning, which rebuilds
    // counter_ from the jitter depth.
    if (counter_ > maxCounter_ * frameBytes_) {
        reset_buffers();
        Log(DEBUG, tag, "Counter over max_counter, Reset Buffer - playc %u nextplaypos %u counter %u\n",
            playFrame, nextPlayPos_ / frameBytes_, counter_ / frameBytes_);
    }
    return kDeviceOk;
}

// Returns the new latency, or 0 when there is no ring or the cursors cannot be read.
int32_t DXOutputDevice::reset_buffers() {
    const char* tag = "DXOutputDevice::reset_buffers";
    if (!playBuffer_) return 0;
    uint32_t play = 0, write = 0;
    if (!Cursors(tag, &play, &write, true)) return 0;
    // Zeros go into the engine's filters and the upsampler delay lines are cleared, so no state
    // from before the jump carries into the new position.
    if (lane_ && lane_->engine) lane_->engine->AddZerosToFilters(lane_->outputId);
    for (auto& resampler : resamplers_) resampler->ClearDelayLine();
    const uint32_t total = Total();
    // nextPlayPos_ snaps to the start of the cursor's frame: play 30000 with 11520-byte frames
    // gives 23040.
    nextPlayPos_ = play / frameBytes_ * frameBytes_;
    counter_ = (JitterDepth() + 1) * frameBytes_;
    uint64_t nextWrite = uint64_t(nextPlayPos_) + counter_;
    // The write position moves forward one frame at a time, with counter_ growing alongside, until
    // it lies more than a frame past the write cursor. With D = 3 it starts at 69120, already past
    // write 35000 + 11520.
    while (nextWrite <= uint64_t(write) + frameBytes_) {
        nextWrite += frameBytes_;
        counter_ += frameBytes_;
    }
    nextWritePos_ = uint32_t(nextWrite % total);
    const double f = double(frameBytes_);
    Log(DEBUG, tag, "*After reset - playc %f writec %f nextplaypos %f counter %f next write pos %f\n", play / f,
        write / f, nextPlayPos_ / f, counter_ / f, nextWritePos_ / f);
    // Latency is the queued bytes minus what the cursor has played of its frame, in frames, times
    // 960 lane samples. For example, (46080 - (30000 - 23040)) / 11520 * 960 = 3260.
    const int32_t latency =
        int32_t(std::trunc((double(counter_) - (double(play) - double(nextPlayPos_))) / f * 960.0));
    EchoReferenceHub* hub = GetEchoReferenceHub();
    if (hub && lane_) hub->ResetOutput(lane_->outputId, latency);
    Log(DEBUG, tag, "counter %f ***%u***\n", counter_ / f, uint32_t(latency));
    return latency;
}

// format 1 selects 32-bit float samples and any other value selects 16-bit PCM. Zero channels or a
// zero rate gives no buffer. The clip buffer is one piece of bytes, owned by the wrapper.
WavBuffer* DXOutputDevice::CreateWavBuffer(uint32_t bytes, const WavFormat& format, OutputLaneLink* owner) {
    if (format.channels == 0 || format.rate == 0) return nullptr;
    const uint32_t sampleBytes = format.format == 1 ? 4 : 2;
    platform::WaveFormat wave;
    wave.formatTag = format.format == 1 ? platform::kWaveFormatFloat : platform::kWaveFormatPcm;
    wave.channels = uint16_t(format.channels);
    wave.samplesPerSecond = format.rate;
    wave.bytesPerSecond = format.rate * sampleBytes * format.channels;
    wave.blockAlign = uint16_t(format.channels * sampleBytes);
    wave.bitsPerSample = uint16_t(sampleBytes * 8);
    std::unique_ptr<platform::SoundBuffer> buffer;
    if (CreateOutputBuffer(bytes, wave, &buffer, 1) != kDeviceOk) return nullptr;
    return new (std::nothrow) DXWavBuffer(std::move(buffer), bytes, format, owner);
}

void DXOutputDevice::PrintStatus(FileIO& out) {
    OutputDevice::PrintStatus(out);
    if (!playBuffer_) return;
    uint32_t status = 0;
    const int32_t result = playBuffer_->GetStatus(&status);
    if (result < 0) {
        out.Printf("\t - Output buffer 0x%p, GetStatus() failed: %d\n", static_cast<void*>(playBuffer_.get()), result);
        return;
    }
    out.Printf("\t - Output buffer 0x%p status:", static_cast<void*>(playBuffer_.get()));
    // Each status bit that is set prints its word, in table order.
    static const struct {
        uint32_t bit;
        const char* word;
    } kWords[] = {{platform::kSoundStatusPlaying, " 'playing'"},        {platform::kSoundStatusLooping, " 'looping'"},
                  {platform::kSoundStatusBufferLost, " 'buffer lost'"}, {platform::kSoundStatusLocSoftware, " 'loc software'"},
                  {platform::kSoundStatusLocHardware, " 'loc hardware'"}, {platform::kSoundStatusTerminated, " 'terminated'"}};
    for (const auto& entry : kWords) {
        if (status & entry.bit) out.Printf("%s", entry.word);
    }
    out.Printf("\n");
}
