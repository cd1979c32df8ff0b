/*
 * Writes 16-bit PCM WAVE files through a FileIO. The constructor checks the rate and channel
 * count, opens the file, writes zeroed headers and records each header's offset in chunkIndex_.
 * Each write call checks room with Reserve, converts a block into buffer_ with one of three
 * rounding helpers, and lets Flush append it and advance totalFrames_ and position_. AddCue
 * collects cue points against the frames written so far. Close appends the cue chunks, fills in
 * the headers from the final counts and length, seeks back to the recorded offsets to rewrite
 * them, and closes the file; it does its work only once.
 */
#include "audio/files/wav_output.h"

#include "audio/files/wav_bytes.h"
#include "foundation/disk_file.h"
#include "foundation/file_io.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

// buffer_ is handed to Write byte for byte, and WAVE samples are little-endian, so a big-endian
// host cannot build this.
static_assert(std::endian::native == std::endian::little, "16-bit samples are written as they lie in memory");

namespace {

constexpr const char* kTextOpenFailed = "ERROR %d - File Could Not be Opened";
constexpr const char* kTextSampleRate = "ERROR %d - Sample Rate Not Supported";
constexpr const char* kTextWriteFailed = "ERROR %d - File Could Not be Written";

// 12 bytes of RIFF header, 24 of fmt chunk and 8 of data header.
constexpr uint32_t kHeaderBytes = 44;

// v in single precision, rounded half away from zero in single precision.
int16_t FromFloat(float x) {
    // For example, 0.5 gives 16384, while 1.0 gives 32768, which is clamped to 32767.
    const float v = x * 32768.0f;
    // The comparison is negated so that NaN, for which every comparison is false, takes this
    // branch.
    if (!(v > -32768.0f)) return -32768;
    if (!(v < 32767.0f)) return 32767;
    const float rounded = v > 0.0f ? v + 0.5f : v - 0.5f;
    // The cast truncates toward zero, so adding ±0.5 first rounds half away from zero: -2.5
    // becomes -3.0, then -3.
    return static_cast<int16_t>(static_cast<int32_t>(rounded));
}

// v in double precision, rounded half toward positive infinity.
int16_t FromDoubleHalfUp(double x) {
    const double v = x * 32768.0;
    if (!(v > -32768.0)) return -32768;
    if (!(v < 32767.0)) return 32767;
    const double below = std::floor(v);
    // Halves go toward positive infinity: v = -2.5 has floor -3, and -2.5 >= -3 + 0.5, so the
    // result is -2.
    return static_cast<int16_t>(static_cast<int32_t>(below) + (v >= below + 0.5 ? 1 : 0));
}

// v in extended precision, rounded half away from zero.
int16_t FromDoubleExtended(double x) {
    const long double v = static_cast<long double>(x) * 32768.0L;
    if (!(v > -32768.0L)) return -32768;
    if (!(v < 32767.0L)) return 32767;
    // Halves go away from zero, as in FromFloat, but the product and the sum are held in long
    // double.
    const long double rounded = v > 0.0L ? v + 0.5L : v - 0.5L;
    return static_cast<int16_t>(static_cast<int32_t>(rounded));
}

}  // namespace

WavOutput::WavOutput() = default;

WavOutput::WavOutput(int32_t sampleRate, int32_t channels, const char* path, FileIO* file)
    : ownsFile_(file == nullptr), file_(file) {
    if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
        SetError(kAudioFileSampleRate, kTextSampleRate);
        return;
    }
    if (channels < 1 || channels > kMaxChannels) {
        SetError(kAudioFileChannelCount, kTextChannelCount);
        return;
    }
    sampleRate_ = sampleRate;
    channels_ = channels;
    SetFormat(kSampleFormat16);

    if (!file_) file_ = new DiskFile;
    if (!file_->Open(path)) {
        SetError(kAudioFileOpenFailed, kTextOpenFailed);
        return;
    }

    // Placeholders, filled in by Close.
    const struct {
        uint32_t id;
        const uint8_t* image;
        uint32_t size;
    } headers[] = {{kWavIdRiff, riffHeader_, sizeof riffHeader_},
                   {kWavIdFmt, fmtChunk_, sizeof fmtChunk_},
                   {kWavIdData, dataHeader_, sizeof dataHeader_}};
    for (const auto& header : headers) {
        // Each header's offset is taken before it is written (0, 12 and 36 here), so Close can
        // seek back and overwrite it.
        const int32_t offset = file_->Tell();
        if (offset < 0 || file_->Write(header.image, header.size) == 0) {
            SetError(kAudioFileWriteFailed, kTextWriteFailed);
            return;
        }
        chunkIndex_.Insert(header.id, static_cast<uint32_t>(offset));
    }

    totalFrames_ = 0;
    position_ = 0;
    SetNoError();
}

WavOutput::~WavOutput() {
    if (ownsFile_) delete file_;
}

void WavOutput::WriteFailed() { SetError(kAudioFileWriteFailed, kTextWriteFailed); }

bool WavOutput::Reserve(int32_t frames) {
    // After Close, every write fails with the write error.
    if (closed_) {
        WriteFailed();
        return false;
    }
    // The limit counts the headers and the samples but not cue chunks. For example, stereo with 0
    // frames so far and a block of 1000 gives 44 + 2000 x 2 = 4044 bytes. buffer_ only grows.
    const int64_t samples = int64_t{frames} * channels_;
    const int64_t fileBytes = kHeaderBytes + (int64_t{totalFrames_} * channels_ + samples) * 2;
    if (fileBytes > std::numeric_limits<int32_t>::max()) {
        WriteFailed();
        return false;
    }
    if (static_cast<size_t>(samples) > buffer_.size()) buffer_.resize(static_cast<size_t>(samples), 0);
    return true;
}

int32_t WavOutput::Flush(int32_t frames) {
    // Reserve already bounded the file below 2^31 bytes, so this 32-bit product cannot overflow.
    const uint32_t bytes = static_cast<uint32_t>(frames) * static_cast<uint32_t>(channels_) * 2;
    // The counts advance only after a successful write, so the sizes Close stores cover only
    // flushed blocks.
    if (file_->Write(buffer_.data(), bytes) == 0) {
        WriteFailed();
        return errorCode_;
    }
    totalFrames_ += frames;
    position_ += frames;
    return errorCode_;
}

template <class Sample, class Convert>
int32_t WavOutput::WritePlanar(const Sample* const* channels, int32_t frames, Convert convert) {
    // Nothing is written when an error is set, when no frames are given, or when a channel pointer
    // is null.
    if (errorCode_ != kAudioFileOk || frames <= 0 || !channels) return errorCode_;
    for (int32_t c = 0; c < channels_; ++c) {
        if (!channels[c]) return errorCode_;
    }
    if (!Reserve(frames)) return errorCode_;
    int16_t* out = buffer_.data();
    for (int32_t f = 0; f < frames; ++f) {
        // Planes are interleaved frame by frame, in the same layout that WriteInterleaved copies
        // directly.
        for (int32_t c = 0; c < channels_; ++c) *out++ = convert(channels[c][f]);
    }
    return Flush(frames);
}

template <class Sample, class Convert>
int32_t WavOutput::WriteInterleaved(const Sample* samples, int32_t frames, Convert convert) {
    if (errorCode_ != kAudioFileOk || frames <= 0 || !samples) return errorCode_;
    if (!Reserve(frames)) return errorCode_;
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
    for (size_t i = 0; i < count; ++i) buffer_[i] = convert(samples[i]);
    return Flush(frames);
}

int32_t WavOutput::WritePlanarFloat(const float* const* channels, int32_t frames) {
    return WritePlanar(channels, frames, FromFloat);
}

int32_t WavOutput::WriteInterleavedFloat(const float* samples, int32_t frames) {
    return WriteInterleaved(samples, frames, FromFloat);
}

int32_t WavOutput::WritePlanarDouble(const double* const* channels, int32_t frames) {
    return WritePlanar(channels, frames, FromDoubleHalfUp);
}

int32_t WavOutput::WriteInterleavedDouble(const double* samples, int32_t frames) {
    return WriteInterleaved(samples, frames, FromDoubleExtended);
}

int32_t WavOutput::AddCue(const char* label, int32_t offset) {
    if (errorCode_ == kAudioFileOk) {
        // Unsigned addition lets a negative offset point back: 100 frames written with an offset
        // of -10 gives frame 90.
        cueList_.Append(label, static_cast<uint32_t>(totalFrames_) + static_cast<uint32_t>(offset));
    }
    return errorCode_;
}

int32_t WavOutput::AddNumberedCue(int32_t number, int32_t offset) {
    char label[16];
    // 16 bytes hold any int32 printed with %d, sign and terminator included.
    snprintf(label, sizeof label, "%d", number);
    return AddCue(label, offset);
}

int32_t WavOutput::Close() {
    // Once closed or after any error this returns the code at once, so the headers are rewritten
    // at most once.
    if (!file_ || errorCode_ != kAudioFileOk || closed_) return errorCode_;
    closed_ = true;

    bool written = true;
    if (cueList_.Count() > 0) {
        // Cue chunks are appended after the last sample block.
        written = file_->Seek(0, FileIO::kFromEnd) == 0 && cueList_.WriteChunks(*file_) == 0;
    }

    const uint32_t blockAlign = static_cast<uint32_t>(channels_ * bytesPerSample_);
    StoreU32(fmtChunk_, kWavIdFmt);
    StoreU32(fmtChunk_ + 4, 16);
    StoreU16(fmtChunk_ + 8, 1);
    StoreU16(fmtChunk_ + 10, static_cast<uint32_t>(channels_));
    StoreU32(fmtChunk_ + 12, static_cast<uint32_t>(sampleRate_));
    // The byte rate is rate x block align: 48000 Hz stereo gives 48000 x 4 = 192000.
    StoreU32(fmtChunk_ + 16, static_cast<uint32_t>(sampleRate_) * blockAlign);
    StoreU16(fmtChunk_ + 20, blockAlign);
    StoreU16(fmtChunk_ + 22, static_cast<uint32_t>(bitsPerSample_));
    StoreU32(dataHeader_, kWavIdData);
    // For example, 1000 stereo frames give 1000 x 4 = 4000 data bytes.
    StoreU32(dataHeader_ + 4, static_cast<uint32_t>(totalFrames_) * blockAlign);

    const auto rewrite = [&](uint32_t id, const uint8_t* image, uint32_t size) {
        const int64_t offset = chunkIndex_.Find(id);
        return offset >= 0 && file_->Seek(static_cast<int32_t>(offset), FileIO::kFromStart) == 0 &&
               file_->Write(image, size) != 0;
    };
    // The && chain skips every later rewrite once a step fails.
    written = written && rewrite(kWavIdFmt, fmtChunk_, sizeof fmtChunk_) &&
              rewrite(kWavIdData, dataHeader_, sizeof dataHeader_);

    if (written && file_->Seek(0, FileIO::kFromEnd) == 0) {
        const int32_t length = file_->Tell();
        StoreU32(riffHeader_, kWavIdRiff);
        // The RIFF size is taken after the cue chunks are appended and leaves out the 8 bytes of
        // its own id and size, so a 4044-byte file stores 4036.
        StoreU32(riffHeader_ + 4, static_cast<uint32_t>(length) - 8);
        StoreU32(riffHeader_ + 8, kWavIdWave);
        written = length >= 44 && rewrite(kWavIdRiff, riffHeader_, sizeof riffHeader_);
    } else {
        written = false;
    }

    // The file is closed even when a rewrite failed, and either failure sets the write error.
    const bool closedCleanly = file_->Close();
    if (!written || !closedCleanly) WriteFailed();
    return errorCode_;
}
