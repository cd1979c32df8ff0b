#pragma once
// Reads RIFF WAVE files of linear PCM through a stdio stream: 16- and 24-bit samples as float or double,
// planar or interleaved, with seeking by frame.
//
// Nothing in the file is trusted: every chunk must lie inside the file, the fmt chunk must hold its 16
// bytes, the block align must be channels x bytes per sample, and a read that the file cannot satisfy
// fails with kAudioFileFormat. 8- and 32-bit files open but cannot be read (kAudioFileFormat at the first
// read). The error code is sticky: after the end of the data (1) or a failure, every read and Seek
// returns it until ClearError.

#include "audio/files/audio_input.h"
#include "audio/files/wav_chunk_index.h"
#include "audio/files/wav_cue_list.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class WavInput : public AudioInput {
public:
    static constexpr int32_t kMaxChannels = 24;

    // Opens and checks the file. Errors: 2 when it cannot be opened, 5 for a damaged or unsupported file,
    // 6 for a channel count outside 1 to 24.
    explicit WavInput(const char* path);
    // Closes the stream when Close was not called.
    ~WavInput() override;
    WavInput(const WavInput&) = delete;
    WavInput& operator=(const WavInput&) = delete;

    // Closes the stream (a second Close does nothing) and returns the error code.
    int32_t Close() override;
    int32_t ReadPlanarDouble(double* const* channels, int32_t frames) override;
    int32_t ReadPlanarFloat(float* const* channels, int32_t frames) override;
    // A frame at or beyond the end changes nothing.
    int32_t Seek(uint32_t frame) override;
    // One array of frames x channels samples, channel 0 first within a frame.
    virtual int32_t ReadInterleavedDouble(double* samples, int32_t frames);
    virtual int32_t ReadInterleavedFloat(float* samples, int32_t frames);

    int32_t GetFramesRemaining() const { return framesRemaining_; }
    uint32_t GetDataStart() const { return dataStart_; }
    const WavChunkIndex& GetChunkIndex() const { return chunkIndex_; }

    // Loads the file's cue points, labels and region marks into the cue list, which construction leaves
    // empty (a second load starts it afresh). The read position of the samples is kept. 0, or -1 when the
    // file has no readable cue list (what loaded before the fault stays) or the file could not be opened.
    int32_t ReadCueList();
    const WavCueList& GetCueList() const { return cueList_; }

private:
    // Reads up to `frames` frames into the raw buffer; the frames read, or -1 after setting the error.
    int32_t ReadRaw(int32_t frames);
    // Sample s of the raw buffer.
    int32_t RawSample(size_t s) const;
    template <class T, bool kPlanar>
    int32_t ReadFrames(T* const* planes, T* interleaved, int32_t frames);

    std::vector<uint8_t> raw_;  // the read buffer, never shrinks
    FILE* file_ = nullptr;
    WavChunkIndex chunkIndex_;
    WavCueList cueList_;
    uint8_t fmtChunk_[24] = {};
    uint8_t dataHeader_[8] = {};
    uint32_t dataStart_ = 0;
    int32_t framesRemaining_ = 0;
};
