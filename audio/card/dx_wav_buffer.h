#pragma once
// A WAV clip on a sound card: a playback buffer of its own in the clip's format, nine seconds long, streamed
// in chunks of a third of it. Play fills two chunks and starts it; Tick refills one chunk behind the play
// cursor while less than a chunk is queued, and repeats the clip as often as asked. When the clip has been
// heard in full, or streaming fails, the buffer stops and posts the clip's completion to the engine. Every
// clip that started hears back exactly once, also when its device is destroyed while it plays.

#include "audio/devices/wav_buffer.h"
#include "platform/sound_system.h"

#include <memory>

class DXWavBuffer : public WavBuffer {
public:
    DXWavBuffer(std::unique_ptr<platform::SoundBuffer> buffer, uint32_t bufferBytes, const WavFormat& format,
                OutputLaneLink* owner);
    ~DXWavBuffer() override;

    void Stop() override;
    // 16 when the clip cannot start: a negative play count, a clip shorter than one sample frame, or a
    // failed lock, unlock or start of the buffer.
    int32_t Play(const void* data, uint32_t size, uint32_t mode, int32_t playCount, float volume,
                 WavCompletion callback, void* userData) override;
    void Tick() override;

    uint32_t ChunkBytes() const { return chunkBytes_; }
    uint64_t Remaining() const { return remaining_; }

private:
    // Copies n bytes of the clip from readOffset on, starting again at the clip's first byte at its end.
    void CopyCyclic(uint8_t* destination, uint64_t n);

    std::unique_ptr<platform::SoundBuffer> dsBuffer_;
    uint32_t writePos_ = 0;
    uint32_t frameBytes_;
    uint32_t chunkBytes_;
    uint32_t readOffset_ = 0;
    uint64_t remaining_ = 0;
};
