#pragma once
// Writes RIFF WAVE files of 16-bit linear PCM, with optional cue points and labels.
//
// Layout: RIFF header (12 bytes), fmt chunk (24), data header (8), the interleaved samples, then, when cue
// points were added, the "cue " and "LIST"/"adtl" chunks. The three headers are written as zeros when the
// file is opened and filled in by Close; a writer deleted without Close leaves the zeros.
//
// Samples are converted as v = x * 32768 clamped to [-32768, 32767] (NaN gives -32768), then rounded: half
// away from zero in single precision by the float members, half up in double precision by
// WritePlanarDouble, half away from zero in extended precision by WriteInterleavedDouble.
//
// A write, seek or close that the file refuses sets kAudioFileWriteFailed, as does a block that would take
// the file beyond 2^31 - 1 bytes (the file interface cannot place anything past that).

#include "audio/files/audio_output.h"
#include "audio/files/wav_chunk_index.h"
#include "audio/files/wav_cue_list.h"

#include <cstdint>
#include <memory>
#include <vector>

class FileIO;

class WavOutput : public AudioOutput {
public:
    static constexpr int32_t kMinSampleRate = 11025;
    static constexpr int32_t kMaxSampleRate = 192000;
    static constexpr int32_t kMaxChannels = 24;

    // Every field unknown, no file, error code kAudioFileOpenFailed.
    WavOutput();
    // Opens `path` on `file` (not owned), or on a DiskFile of its own when `file` is null. Errors: 4 for a
    // rate outside 11025 to 192000, 3 for channels outside 1 to 24, 2 when the open fails, 7 when the header
    // placeholders cannot be written.
    WavOutput(int32_t sampleRate, int32_t channels, const char* path, FileIO* file);
    // Deletes a file of its own without closing the WAV (headers stay zero).
    ~WavOutput() override;

    int32_t Close() override;
    int32_t WritePlanarDouble(const double* const* channels, int32_t frames) override;
    int32_t WritePlanarFloat(const float* const* channels, int32_t frames) override;
    // One array of frames x channels samples, channel 0 first within a frame.
    virtual int32_t WriteInterleavedDouble(const double* samples, int32_t frames);
    virtual int32_t WriteInterleavedFloat(const float* samples, int32_t frames);

    // A cue point at frames written + offset, labelled with the text or with the number printed as "%d";
    // only while the error code is 0. Return the error code.
    int32_t AddCue(const char* label, int32_t offset);
    int32_t AddNumberedCue(int32_t number, int32_t offset);

    const WavChunkIndex& GetChunkIndex() const { return chunkIndex_; }
    const WavCueList& GetCueList() const { return cueList_; }

private:
    // Makes room for a block of frames; false (error set) when it cannot be written at all.
    bool Reserve(int32_t frames);
    // Convert a block frame by frame, channel 0 first, and hand it to the file.
    template <class Sample, class Convert>
    int32_t WritePlanar(const Sample* const* channels, int32_t frames, Convert convert);
    template <class Sample, class Convert>
    int32_t WriteInterleaved(const Sample* samples, int32_t frames, Convert convert);
    // Hands the converted block to the file and counts its frames.
    int32_t Flush(int32_t frames);
    void WriteFailed();

    std::vector<int16_t> buffer_;
    bool ownsFile_ = true;
    FileIO* file_ = nullptr;
    bool closed_ = false;
    WavChunkIndex chunkIndex_;
    WavCueList cueList_;
    uint8_t riffHeader_[12] = {};
    uint8_t fmtChunk_[24] = {};
    uint8_t dataHeader_[8] = {};
};
