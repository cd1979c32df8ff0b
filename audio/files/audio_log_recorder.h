#pragma once
// In-memory audio logs: the last 60 seconds of one audio point at 16000 Hz, exported as WAV files for
// state dumps.
//
// Every recorder is listed in a process-wide registry from construction to destruction. Locks: the
// registry's lock comes before a recorder's own; AddSamples takes only the recorder's. An export copies the
// ring under the recorder's lock and converts and writes the copy after releasing it, so the audio path
// that feeds the recorder waits for a copy, never for a conversion.
//
// An owner stops feeding a recorder before deleting it.

#include "foundation/resource_lock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileIO;
class MemoryFile;

class AudioLogRecorder {
public:
    static constexpr int32_t kSampleRate = 16000;
    static constexpr int32_t kCapacityFrames = 960000;  // 60 s

    // Allocates the ring of channels x 960000 samples (none for a channel count outside 1 to 24, which no
    // WAV file can hold: such a recorder records nothing) and enters the registry.
    AudioLogRecorder(int32_t id, const char* name, int32_t channels);
    // Leaves the registry.
    ~AudioLogRecorder();
    AudioLogRecorder(const AudioLogRecorder&) = delete;
    AudioLogRecorder& operator=(const AudioLogRecorder&) = delete;

    // Appends frames x channels interleaved samples, overwriting the oldest once the ring is full.
    void AddSamples(const float* samples, int32_t frames);
    // The same for 16-bit samples, each stored as sample x 2^-15.
    void AddSamples16(const int16_t* samples, int32_t frames);

    // Writes the ring, oldest first, as a 16-bit WAV file at 16000 Hz into `file`, or, when `file` is null,
    // into a new disk file of the export name in the current directory. A file that cannot be made is
    // skipped without a report.
    void ExportWav(FileIO* file);

    // "<local time %Y-%m-%d_%H-%M-%S>_<id>_<name>" for the time now.
    std::string ExportFileName() const;

    int32_t GetId() const { return id_; }
    int32_t GetChannels() const { return channels_; }
    const std::string& GetName() const { return name_; }
    int32_t GetWriteIndex() const { return writeIndex_; }
    bool HasWrapped() const { return wrapped_; }

private:
    // Appends n samples; the recorder lock is held.
    template <class Sample, class Convert>
    void Append(const Sample* samples, int64_t n, Convert convert);

    std::unique_ptr<float[]> samples_;
    int32_t writeIndex_ = 0;
    int32_t capacitySamples_;
    bool wrapped_ = false;
    std::string name_;
    int32_t sampleRate_ = kSampleRate;
    int32_t channels_;
    int32_t id_;
    ResourceLockImpl lock_;
};

// One in-memory WAV file, named by its export name, per registered recorder whose id equals `id` (every
// recorder for id 0), in the order the recorders were made.
std::vector<std::unique_ptr<MemoryFile>> CollectAudioLogs(int32_t id);

// The same selection exported as disk files in the current directory.
void ExportAudioLogs(int32_t id);
