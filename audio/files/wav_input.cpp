/*
 * Opens a RIFF WAVE file, checks its fmt and data chunks through the chunk index, then decodes 16-
 * and 24-bit linear PCM frames into caller buffers of float or double. The constructor sets
 * dataStart_, totalFrames_, framesRemaining_ and position_, and Seek and every read keep these in
 * step with the stream position. Each read passes through ReadRaw, which pulls whole frames into
 * raw_, then RawSample, which decodes one sample, and ReadFrames, which scales each sample into
 * planar or interleaved output and pads with silence past the data. ReadCueList shares the same
 * stream and restores its position, so sample reads continue where they stopped.
 */
#include "audio/files/wav_input.h"

#include "audio/files/wav_bytes.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace {

// Message formats, each with one %d, handed to SetError together with their code.
constexpr const char* kTextNotFound = "ERROR %d - File Not Found";
constexpr const char* kTextNoWave = "ERROR %d - File Does Not Contain WAVE Header";
constexpr const char* kTextNoFmt = "ERROR %d - File Does Not Contain FMT Header";
constexpr const char* kTextBits = "ERROR %d - Unsupported Bits Per Sample";
constexpr const char* kTextNotPcm = "ERROR %d - File is Not Linear PCM";
constexpr const char* kTextNoData = "ERROR %d - File Does Not Contain DATA Header";

constexpr uint16_t kFormatTagPcm = 1;

}  // namespace

WavInput::WavInput(const char* path) {
    file_ = path ? fopen(path, "rb") : nullptr;
    if (!file_) {
        SetError(kAudioFileOpenFailed, kTextNotFound);
        return;
    }
    if (chunkIndex_.Scan(file_) != 0) {
        SetError(kAudioFileFormat, kTextNoWave);
        return;
    }

    // The fmt chunk: its header and the 16 bytes of linear PCM, which the chunk must hold.
    const int64_t fmtOffset = chunkIndex_.Find(kWavIdFmt);
    // fmtChunk_ holds the 8-byte chunk header plus the 16 bytes of linear PCM fields, and the size
    // field at offset 4 must cover those 16, so the loads below never read past what the file
    // declared.
    if (fmtOffset < 0 || fseeko(file_, fmtOffset, SEEK_SET) != 0 ||
        fread(fmtChunk_, sizeof fmtChunk_, 1, file_) != 1 || LoadU32(fmtChunk_ + 4) < 16) {
        SetError(kAudioFileFormat, kTextNoFmt);
        return;
    }
    const uint16_t formatTag = LoadU16(fmtChunk_ + 8);
    const uint16_t channels = LoadU16(fmtChunk_ + 10);
    const uint32_t sampleRate = LoadU32(fmtChunk_ + 12);
    const uint16_t blockAlign = LoadU16(fmtChunk_ + 20);
    const uint16_t bits = LoadU16(fmtChunk_ + 22);
    channels_ = channels;
    // Rates above the int32 range are clamped, so 4294967295 becomes 2147483647 rather than
    // turning negative.
    sampleRate_ = static_cast<int32_t>(std::min<uint32_t>(sampleRate, std::numeric_limits<int32_t>::max()));

    // The position of the matching entry in kSampleFormatBits becomes the format index, so the bit
    // depth has to be checked before the channel count or the format tag.
    const int32_t* const known = std::find(kSampleFormatBits, kSampleFormatBits + kSampleFormatCount, bits);
    if (known == kSampleFormatBits + kSampleFormatCount) {
        SetError(kAudioFileFormat, kTextBits);
        return;
    }
    SetFormat(static_cast<int32_t>(known - kSampleFormatBits));
    if (channels < 1 || channels > kMaxChannels) {
        SetError(kAudioFileReaderChannelCount, kTextChannelCount);
        return;
    }
    if (formatTag != kFormatTagPcm) {
        SetError(kAudioFileFormat, kTextNotPcm);
        return;
    }
    // Frames are counted by the block align and read by channels x bytes per sample: they must agree.
    if (blockAlign != channels * bytesPerSample_) {
        SetError(kAudioFileFormat, kTextNoFmt);
        return;
    }

    const int64_t dataOffset = chunkIndex_.Find(kWavIdData);
    if (dataOffset < 0 || fseeko(file_, dataOffset, SEEK_SET) != 0 ||
        fread(dataHeader_, sizeof dataHeader_, 1, file_) != 1) {
        SetError(kAudioFileFormat, kTextNoData);
        return;
    }
    // The samples start just past the data chunk's 8-byte id and size fields.
    dataStart_ = static_cast<uint32_t>(dataOffset + 8);
    // The scan saw the whole chunk inside the file, so these frames can all be read.
    const uint32_t frames = LoadU32(dataHeader_ + 4) / blockAlign;
    totalFrames_ = static_cast<int32_t>(std::min<uint32_t>(frames, std::numeric_limits<int32_t>::max()));
    framesRemaining_ = totalFrames_;
    position_ = 0;
    SetNoError();
}

WavInput::~WavInput() {
    if (file_) fclose(file_);
}

// file_ is cleared after fclose, so a later Close or the destructor does not close the stream
// again.
int32_t WavInput::Close() {
    if (file_) {
        fclose(file_);
        file_ = nullptr;
    }
    return errorCode_;
}

int32_t WavInput::Seek(uint32_t frame) {
    if (errorCode_ != kAudioFileOk) return errorCode_;
    // Frames are addressed from dataStart_ in whole blocks, which match channels x bytes per
    // sample because the constructor checked this. The 64-bit product keeps a large frame times 24
    // channels times 3 bytes from overflowing.
    if (frame < static_cast<uint32_t>(totalFrames_)) {
        const int64_t offset = dataStart_ + int64_t{frame} * channels_ * bytesPerSample_;
        if (!file_ || fseeko(file_, offset, SEEK_SET) != 0) {
            SetError(kAudioFileFormat, nullptr);
            return errorCode_;
        }
        position_ = static_cast<int32_t>(frame);
        framesRemaining_ = totalFrames_ - static_cast<int32_t>(frame);
    }
    return errorCode_;
}

int32_t WavInput::ReadCueList() {
    cueList_.Clear();
    if (!file_) return -1;
    // cueList_.Read moves the shared stream, so the sample position is saved here and restored
    // afterwards. The cue list is cleared first, whichever way this returns.
    const off_t resume = ftello(file_);
    const int32_t result = cueList_.Read(file_, chunkIndex_);
    if (resume < 0 || fseeko(file_, resume, SEEK_SET) != 0) {
        SetError(kAudioFileFormat, nullptr);
        return -1;
    }
    return result;
}

// Never reads past the data. For example, 1000 frames asked with 300 left in a stereo 24-bit file
// gives n = 300 and 300 x 6 = 1800 bytes. raw_ only grows, so later smaller reads reuse it, and n
// = 0 touches the stream not at all.
int32_t WavInput::ReadRaw(int32_t frames) {
    const int32_t n = std::min(frames, framesRemaining_);
    const size_t bytes = static_cast<size_t>(n) * static_cast<size_t>(channels_ * bytesPerSample_);
    if (bytes > raw_.size()) raw_.resize(bytes, 0);
    if (bytes > 0 && (!file_ || fread(raw_.data(), bytes, 1, file_) != 1)) {
        SetError(kAudioFileFormat, nullptr);
        return -1;
    }
    return n;
}

int32_t WavInput::RawSample(size_t s) const {
    if (formatIndex_ == kSampleFormat16) {
        return static_cast<int16_t>(LoadU16(&raw_[2 * s]));
    }
    // A 24-bit sample is three bytes, low byte first. Shifting left by 8 and back as signed copies
    // the sign of the top byte over the high bits, so bytes FF FF FF give 0xFFFFFF00, then -1.
    const uint8_t* p = &raw_[3 * s];
    const uint32_t bits = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    return static_cast<int32_t>(bits << 8) >> 8;
}

template <class T, bool kPlanar>
int32_t WavInput::ReadFrames(T* const* planes, T* interleaved, int32_t frames) {
    // With an error already set, or no frames asked, the output buffers are left untouched.
    if (errorCode_ != kAudioFileOk || frames <= 0) return errorCode_;
    if (formatIndex_ != kSampleFormat16 && formatIndex_ != kSampleFormat24) {
        SetError(kAudioFileFormat, nullptr);
        return errorCode_;
    }
    // A null output pointer, or any null plane, returns without reading anything, so the position
    // is unchanged.
    if (kPlanar ? !planes : !interleaved) return errorCode_;
    if constexpr (kPlanar) {
        for (int32_t c = 0; c < channels_; ++c) {
            if (!planes[c]) return errorCode_;
        }
    }
    const auto out = [&](int32_t f, int32_t c) -> T& {
        if constexpr (kPlanar) return planes[c][f];
        return interleaved[static_cast<size_t>(f) * channels_ + c];
    };

    const int32_t n = ReadRaw(frames);
    int32_t filled = 0;
    if (n >= 0) {
        // The scale table is chosen to match T and indexed by the format index.
        const T scale = std::is_same_v<T, float> ? T(kSampleFormatScale[formatIndex_])
                                                 : T(kSampleFormatScaleDouble[formatIndex_]);
        size_t s = 0;
        for (; filled < n; ++filled) {
            for (int32_t c = 0; c < channels_; ++c) out(filled, c) = static_cast<T>(RawSample(s++)) / scale;
            --framesRemaining_;
            ++position_;
        }
    }
    // Frames past the end of the data, or every frame of a failed read, are silence.
    for (int32_t f = filled; f < frames; ++f) {
        for (int32_t c = 0; c < channels_; ++c) out(f, c) = T(0);
    }
    // A short read still delivers what it got. For example, with 512 frames asked and 100 left,
    // 100 frames are converted, 412 are zeroed, and kAudioFileEndOfData stays set for the
    // following calls.
    if (n >= 0 && frames > n) SetError(kAudioFileEndOfData, nullptr);
    return errorCode_;
}

int32_t WavInput::ReadPlanarFloat(float* const* channels, int32_t frames) {
    return ReadFrames<float, true>(channels, nullptr, frames);
}

int32_t WavInput::ReadPlanarDouble(double* const* channels, int32_t frames) {
    return ReadFrames<double, true>(channels, nullptr, frames);
}

int32_t WavInput::ReadInterleavedFloat(float* samples, int32_t frames) {
    return ReadFrames<float, false>(nullptr, samples, frames);
}

int32_t WavInput::ReadInterleavedDouble(double* samples, int32_t frames) {
    return ReadFrames<double, false>(nullptr, samples, frames);
}
