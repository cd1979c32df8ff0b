#pragma once
// The abstract audio-file reader.

#include "audio/files/audio_file.h"

class AudioInput : public AudioFileBase {
public:
    virtual ~AudioInput() = default;
    virtual int32_t Close() = 0;
    // Fill frames into one array per channel; return the error code.
    virtual int32_t ReadPlanarDouble(double* const* channels, int32_t frames) = 0;
    virtual int32_t ReadPlanarFloat(float* const* channels, int32_t frames) = 0;
    // Moves to a frame; returns the error code.
    virtual int32_t Seek(uint32_t frame) = 0;
    // Code 0, empty text.
    virtual void ClearError() { SetNoError(); }
    // The info text for codes 1000 to 1999, null for any other.
    virtual const char* GetInfoText(int32_t code) const {
        return code >= 1000 && code <= 1999 ? infoText_ : nullptr;
    }

protected:
    AudioInput() = default;

    char infoText_[kErrorTextSize] = "Unknown";
};
