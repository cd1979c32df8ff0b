/*
 * Records the sticky error code with its formatted text, and sets a sample format's byte and bit
 * sizes from the shared tables.
 */
#include "audio/files/audio_file.h"

#include <cstdio>

void AudioFileBase::SetError(int32_t code, const char* message) {
    errorCode_ = code;
    if (message) {
        snprintf(errorText_, sizeof errorText_, message, code);
    } else {
        errorText_[0] = '\0';
    }
}

void AudioFileBase::SetFormat(int32_t index) {
    formatIndex_ = index;
    bytesPerSample_ = kSampleFormatBytes[index];
    bitsPerSample_ = kSampleFormatBits[index];
}
