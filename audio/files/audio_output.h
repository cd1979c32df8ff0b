#pragma once
// The abstract audio-file writer.

#include "audio/files/audio_file.h"

class AudioOutput : public AudioFileBase {
public:
    virtual ~AudioOutput() = default;
    // Finishes the file; returns the error code.
    virtual int32_t Close() = 0;
    // Append frames from one array per channel; return the error code.
    virtual int32_t WritePlanarDouble(const double* const* channels, int32_t frames) = 0;
    virtual int32_t WritePlanarFloat(const float* const* channels, int32_t frames) = 0;
    // Takes two integers and does nothing.
    virtual void Ignore(int32_t, int32_t) {}
};
