#pragma once
// What the audio-file writers and readers share: the stream description, a sticky numbered error code with
// its text, and the sample-format tables.
//
// Every operation of a writer or reader returns the error code and does nothing while it is not 0.

#include <cstdint>

// Error codes.
inline constexpr int32_t kAudioFileOk = 0;
inline constexpr int32_t kAudioFileEndOfData = 1;     // a read reached the end of the samples
inline constexpr int32_t kAudioFileOpenFailed = 2;    // also the code until an open succeeds
inline constexpr int32_t kAudioFileChannelCount = 3;  // writer: channel count not supported
inline constexpr int32_t kAudioFileSampleRate = 4;    // writer: sample rate not supported
inline constexpr int32_t kAudioFileFormat = 5;        // reader: a format problem
inline constexpr int32_t kAudioFileReaderChannelCount = 6;
inline constexpr int32_t kAudioFileWriteFailed = 7;   // writer: the file refused a write, seek or close

// Sample formats by index: 8-, 16-, 24- and 32-bit.
inline constexpr int32_t kSampleFormatCount = 4;
inline constexpr int32_t kSampleFormat16 = 1;
inline constexpr int32_t kSampleFormat24 = 2;
inline constexpr int32_t kSampleFormatBits[kSampleFormatCount] = {8, 16, 24, 32};
inline constexpr int32_t kSampleFormatBytes[kSampleFormatCount] = {1, 2, 3, 4};
inline constexpr float kSampleFormatScale[kSampleFormatCount] = {128.0f, 32768.0f, 8388608.0f, 1.0f};
inline constexpr double kSampleFormatScaleDouble[kSampleFormatCount] = {128.0, 32768.0, 8388608.0, 1.0};

class AudioFileBase {
public:
    static constexpr int kErrorTextSize = 1024;

    int32_t GetSampleRate() const { return sampleRate_; }
    int32_t GetTotalFrames() const { return totalFrames_; }
    int32_t GetPosition() const { return position_; }
    int32_t GetChannels() const { return channels_; }
    int32_t GetFormatIndex() const { return formatIndex_; }
    int32_t GetBytesPerSample() const { return bytesPerSample_; }
    int32_t GetBitsPerSample() const { return bitsPerSample_; }
    int32_t GetErrorCode() const { return errorCode_; }
    const char* GetErrorText() const { return errorText_; }

protected:
    AudioFileBase() { errorText_[0] = '\0'; }
    ~AudioFileBase() = default;
    AudioFileBase(const AudioFileBase&) = delete;
    AudioFileBase& operator=(const AudioFileBase&) = delete;

    // Sets the code and the text: the message with the code printed in place of its %d (null: no text).
    void SetError(int32_t code, const char* message);
    // Code 0 and an empty text.
    void SetNoError() { SetError(kAudioFileOk, nullptr); }
    // Format index 0 to 3 with its bytes and bits per sample.
    void SetFormat(int32_t index);

    int32_t sampleRate_ = -1;
    int32_t totalFrames_ = -1;
    int32_t position_ = -1;
    int32_t channels_ = -1;
    int32_t formatIndex_ = -1;
    int32_t bytesPerSample_ = -1;
    int32_t bitsPerSample_ = -1;
    int32_t errorCode_ = kAudioFileOpenFailed;
    char errorText_[kErrorTextSize];
};
