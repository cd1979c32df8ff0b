/*
 * Keeps each recorder's ring of float samples and the registry that lists every live recorder with
 * its id. AddSamples and AddSamples16 convert their input to float and pass it through Append,
 * which fills the ring and wraps to its start. CollectAudioLogs and ExportAudioLogs walk the
 * registry under its lock and call ExportWav on each selected recorder. ExportWav snapshots the
 * ring in oldest-first order, then hands the snapshot to WavOutput.
 */
#include "audio/files/audio_log_recorder.h"

#include "audio/files/wav_output.h"
#include "foundation/memory_file.h"
#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// The process-wide list of recorders in creation order, with its lock.
class AudioLogRegistry {
public:
    static AudioLogRegistry& Instance() {
        // Never destroyed: an engine made or destroyed on a game thread while the process exits still
        // registers or removes its recorders.
        static AudioLogRegistry& registry = *new AudioLogRegistry;
        return registry;
    }

    void Add(int32_t id, AudioLogRecorder* recorder) {
        ScopedLock hold(&lock_);
        // Recorders are appended, so the list keeps creation order, and several recorders may
        // share an id.
        entries_.emplace_back(id, recorder);
    }

    void Remove(AudioLogRecorder* recorder) {
        ScopedLock hold(&lock_);
        // Matches by pointer, so two recorders with the same id are told apart; a recorder that is
        // not listed is ignored.
        const auto found = std::find_if(entries_.begin(), entries_.end(),
                                        [&](const auto& entry) { return entry.second == recorder; });
        if (found != entries_.end()) entries_.erase(found);
    }

    // Calls visit(recorder) for the selected recorders with the registry lock held throughout.
    template <class Visit>
    void ForEach(int32_t id, Visit visit) {
        ScopedLock hold(&lock_);
        for (const auto& [entryId, recorder] : entries_) {
            // Id 0 selects every recorder.
            if (id == 0 || entryId == id) visit(*recorder);
        }
    }

private:
    ResourceLockImpl lock_;
    std::vector<std::pair<int32_t, AudioLogRecorder*>> entries_;
};

// Built when the library is loaded, before the client singleton.
[[maybe_unused]] const AudioLogRegistry& g_builtAtLoad = AudioLogRegistry::Instance();

}  // namespace

AudioLogRecorder::AudioLogRecorder(int32_t id, const char* name, int32_t channels)
    : capacitySamples_(channels >= 1 && channels <= WavOutput::kMaxChannels ? channels * kCapacityFrames : 0),
      name_(name ? name : ""),
      channels_(channels),
      id_(id) {
    // The buffer is not zeroed: ExportWav reads only indices below writeIndex_ until the ring has
    // wrapped, so unwritten values never reach a file.
    if (capacitySamples_ > 0) samples_ = std::make_unique_for_overwrite<float[]>(capacitySamples_);
    // Registration comes after the ring is allocated, so an export reached through the registry
    // finds the buffer in place.
    AudioLogRegistry::Instance().Add(id, this);
}

AudioLogRecorder::~AudioLogRecorder() { AudioLogRegistry::Instance().Remove(this); }

template <class Sample, class Convert>
void AudioLogRecorder::Append(const Sample* samples, int64_t n, Convert convert) {
    while (n > 0) {
        // A run ends at the end of the ring. Example for mono: writeIndex_ 959000 and n 3000 give
        // a run of 1000, a wrap to 0, then a run of 2000.
        const int64_t run = std::min<int64_t>(n, capacitySamples_ - writeIndex_);
        float* out = samples_.get() + writeIndex_;
        for (int64_t i = 0; i < run; ++i) out[i] = convert(samples[i]);
        samples += run;
        n -= run;
        // run never exceeds capacitySamples_, so it fits in int32_t.
        writeIndex_ += static_cast<int32_t>(run);
        // wrapped_ is only ever set, never cleared; from then on every slot holds data and
        // writeIndex_ marks the oldest sample.
        if (writeIndex_ == capacitySamples_) {
            wrapped_ = true;
            writeIndex_ = 0;
        }
    }
}

void AudioLogRecorder::AddSamples(const float* samples, int32_t frames) {
    if (!samples || frames <= 0 || capacitySamples_ == 0) return;
    ScopedLock hold(&lock_);
    // The 64-bit product keeps frames x channels from overflowing int32_t. Input longer than the
    // ring overwrites its own start, leaving the last capacitySamples_ samples.
    Append(samples, int64_t{frames} * channels_, [](float x) { return x; });
}

void AudioLogRecorder::AddSamples16(const int16_t* samples, int32_t frames) {
    if (!samples || frames <= 0 || capacitySamples_ == 0) return;
    ScopedLock hold(&lock_);
    // Scales -32768..32767 onto [-1, 1).
    Append(samples, int64_t{frames} * channels_, [](int16_t x) { return static_cast<float>(x) * (1.0f / 32768.0f); });
}

std::string AudioLogRecorder::ExportFileName() const {
    const time_t now = static_cast<time_t>(platform::WallSeconds());
    tm local{};
    char name[200] = "";
    // When localtime_r fails, the name is left without its time and starts with "_<id>_".
    if (localtime_r(&now, &local)) strftime(name, 100, "%Y-%m-%d_%H-%M-%S", &local);
    const size_t used = strlen(name);
    // Appends after whatever the time part wrote, within the rest of the 200 bytes; for example,
    // id 3 and name "mic" give "<time>_3_mic".
    snprintf(name + used, sizeof name - used, "_%d_", id_);
    return name + name_;
}

void AudioLogRecorder::ExportWav(FileIO* file) {
    const std::string fileName = ExportFileName();
    // A writer that fails to open ends the export without a report.
    WavOutput writer(sampleRate_, channels_, fileName.c_str(), file);
    if (writer.GetErrorCode() != kAudioFileOk) return;

    // The ring from oldest to newest, copied while the lock is held.
    std::vector<float> copy;
    {
        ScopedLock hold(&lock_);
        const float* ring = samples_.get();
        copy.reserve(static_cast<size_t>(wrapped_ ? capacitySamples_ : writeIndex_));
        // Once wrapped, the oldest sample sits at writeIndex_: with capacity 10 and writeIndex_ 3,
        // the copy takes indices 3..9 and then 0..2.
        if (wrapped_) copy.insert(copy.end(), ring + writeIndex_, ring + capacitySamples_);
        copy.insert(copy.end(), ring, ring + writeIndex_);
    }
    // Every Append call adds whole frames, and the capacity is a multiple of channels_, so the
    // copy's size divides evenly into frames.
    writer.WriteInterleavedFloat(copy.data(), static_cast<int32_t>(copy.size() / static_cast<size_t>(channels_)));
    writer.Close();
}

std::vector<std::unique_ptr<MemoryFile>> CollectAudioLogs(int32_t id) {
    std::vector<std::unique_ptr<MemoryFile>> files;
    // The registry lock is held through every export, so recorders cannot be added or removed
    // until the walk ends.
    AudioLogRegistry::Instance().ForEach(id, [&](AudioLogRecorder& recorder) {
        auto file = std::make_unique<MemoryFile>();
        recorder.ExportWav(file.get());
        files.push_back(std::move(file));
    });
    return files;
}

void ExportAudioLogs(int32_t id) {
    // A null file makes each recorder write a disk file under its export name.
    AudioLogRegistry::Instance().ForEach(id, [](AudioLogRecorder& recorder) { recorder.ExportWav(nullptr); });
}
