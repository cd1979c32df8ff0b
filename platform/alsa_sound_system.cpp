/*
 * Implements the platform sound layer over ALSA: AlsaSoundSystem lists each card's PCMs plus a
 * default PCM and any PCMs added by name or opener, gives each a 16-byte id derived from its name
 * and direction, and opens device objects that create AlsaBuffer rings on their own PCM. An
 * AlsaBuffer keeps unwrapped frame counters and advances them only when a caller queries or
 * changes it, through Pump under the buffer's mutex. It decides once whether to pace by the PCM's
 * delay or by the performance clock. AlsaCaptureMixer reopens the card's mixer on each call and
 * exposes its capture element either as an endpoint volume or as a wave-in line with volume and
 * mute controls.
 */
#include "platform/alsa_sound_system.h"

#include "platform/clock.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// ALSA writes its complaints to standard error by default; a machine without cards would fill it.
void QuietErrors(const char*, int, const char*, int, const char*, ...) {}

// Installs the quiet handler once per process; the handler is library-wide, so it applies to every
// PCM, control and mixer opened afterwards.
void SilenceLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&QuietErrors); });
}

// Folds each byte of the key into two 64-bit running values with different mixing steps and stores
// them side by side as the 16-byte id. The same key always gives the same id, which is how
// PcmNameOf finds a PCM again from an id handed out by List.
SoundDeviceId IdOf(const std::string& key) {
    SoundDeviceId id{};
    uint64_t a = 1469598103934665603ULL, b = 0x9E3779B97F4A7C15ULL;
    for (unsigned char c : key) {
        a = (a ^ c) * 1099511628211ULL;
        b = (b ^ c) * 0x100000001B3ULL + 0x9E3779B97F4A7C15ULL;
    }
    std::memcpy(id.data(), &a, 8);
    std::memcpy(id.data() + 8, &b, 8);
    return id;
}

int32_t StatusOf(int error) {
    // ALSA reports failures as negative errno values, so the code is negated before matching; any
    // code not listed becomes kSoundFailed.
    switch (-error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EBADFD:
            return kSoundNoDevice;
        case ENOMEM:
            return kSoundOutOfMemory;
        case EINVAL:
            return kSoundInvalidParam;
        default:
            return kSoundFailed;
    }
}

// Rounds down to the nearest known layout, e.g. 4 channels gives stereo, 6 or 7 give 5.1, and 1
// gives unknown.
SpeakerLayout LayoutOf(uint32_t channels) {
    if (channels >= 8) return SpeakerLayout::kSevenPointOne;
    if (channels >= 6) return SpeakerLayout::kFivePointOne;
    if (channels >= 2) return SpeakerLayout::kStereo;
    return SpeakerLayout::kUnknown;
}

// Only 32-bit float and 16-bit integer samples map to an ALSA format, both little-endian. A 16-bit
// format is accepted whatever its tag; anything else returns UNKNOWN, which MakeBuffer rejects.
snd_pcm_format_t SampleFormatOf(const WaveFormat& format) {
    const bool isFloat = format.formatTag == kWaveFormatFloat ||
                         (format.formatTag == kWaveFormatExtensible && format.floatSamples);
    if (isFloat && format.bitsPerSample == 32) return SND_PCM_FORMAT_FLOAT_LE;
    if (format.bitsPerSample == 16) return SND_PCM_FORMAT_S16_LE;
    return SND_PCM_FORMAT_UNKNOWN;
}

// A ring in memory in front of a PCM; see the header for how it is filled and drained.
class AlsaBuffer final : public SoundBuffer {
public:
    // Takes ownership of an already configured PCM, which the destructor drops and closes. The
    // ring holds bytes / blockAlign whole frames; MakeBuffer guarantees the division is exact and
    // nonzero.
    AlsaBuffer(snd_pcm_t* pcm, bool capture, const WaveFormat& format, uint32_t bytes)
        : pcm_(pcm),
          capture_(capture),
          frameBytes_(format.blockAlign),
          rate_(format.samplesPerSecond),
          ring_(bytes, 0),
          ringFrames_(bytes / format.blockAlign) {
        snd_pcm_uframes_t bufferFrames = 0, periodFrames = 0;
        snd_pcm_get_params(pcm_, &bufferFrames, &periodFrames);
        // Falls back when ALSA reports zero sizes: at 48000 Hz the buffer becomes 4800 frames (100
        // ms) and the period 480 frames (10 ms).
        bufferFrames_ = bufferFrames ? bufferFrames : rate_ / 10;
        periodFrames_ = periodFrames ? periodFrames : rate_ / 100;
    }
    ~AlsaBuffer() override {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }

    uint32_t Size() const override { return uint32_t(ring_.size()); }

    // Pumps first, so the positions reflect what the PCM has consumed or produced up to this call.
    // Both positions are unwrapped counters reduced to byte offsets within the ring.
    int32_t GetCurrentPosition(uint32_t* first, uint32_t* second) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const int32_t pumped = Pump();
        if (pumped < 0) return pumped;
        const uint32_t done = uint32_t(doneFrames_ % ringFrames_) * frameBytes_;
        const uint32_t played = uint32_t(playedFrames_ % ringFrames_) * frameBytes_;
        // Capture: everything read is finished, so capture and read positions coincide.
        if (first) *first = capture_ ? done : played;
        if (second) *second = done;
        return pumped;
    }

    // Bits are built only from the buffer's own flags after pumping, so a non-looping playback
    // that reached its end already reports not playing.
    int32_t GetStatus(uint32_t* status) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const int32_t pumped = Pump();
        if (pumped < 0) return pumped;
        uint32_t bits = 0;
        if (running_) {
            bits |= kSoundStatusPlaying;
            if (looping_) bits |= capture_ ? kSoundStatusCaptureLooping : kSoundStatusLooping;
        }
        // Every playback buffer reports itself as a software buffer; capture buffers never set
        // this bit.
        if (!capture_) bits |= kSoundStatusLocSoftware;
        *status = bits;
        return pumped;
    }

    // Hands out pointers straight into the ring, split in two where the span wraps. E.g. size
    // 1000, offset 900, 300 bytes gives 100 bytes at 900 and 200 bytes at 0. The second pointer is
    // null when nothing wraps.
    int32_t Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                 uint32_t* secondBytes) override {
        std::lock_guard<std::mutex> hold(mutex_);
        const uint32_t size = Size();
        // Rejects an empty request and any request larger than the whole ring, so at most one wrap
        // can occur.
        if (offset >= size || bytes == 0 || bytes > size) return kSoundInvalidParam;
        const uint32_t one = std::min(bytes, size - offset);
        *first = ring_.data() + offset;
        *firstBytes = one;
        if (second) *second = bytes > one ? ring_.data() : nullptr;
        if (secondBytes) *secondBytes = bytes - one;
        return kSoundOk;
    }

    // Nothing to do, because Lock exposes the ring itself and Pump reads from it on the next
    // query.
    int32_t Unlock(void*, uint32_t, void*, uint32_t) override { return kSoundOk; }

    // Drops and re-prepares the PCM so any earlier stream or error state is discarded before
    // restarting. Fails with kSoundNoDevice once a pump has marked the PCM gone.
    int32_t Start(bool looping) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (gone_) return kSoundNoDevice;
        snd_pcm_drop(pcm_);
        int error = snd_pcm_prepare(pcm_);
        if (error < 0) return StatusOf(error);
        looping_ = looping;
        running_ = true;
        if (capture_) {
            error = snd_pcm_start(pcm_);
            if (error < 0) return StatusOf(error);
            // The pacing mode is decided on the first start only and kept for the buffer's
            // lifetime.
            if (timing_ < 0) {
                // A card has no data yet just after starting; a PCM that is already full keeps no time.
                const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
                timing_ = avail >= snd_pcm_sframes_t(bufferFrames_) ? 0 : 1;
            }
        } else {
            // Playback resumes writing from the play cursor, and the lap that contains it becomes
            // the one a non-looping play stops after.
            doneFrames_ = playedFrames_;
            startFrames_ = playedFrames_;
        }
        // Clock pacing counts frames from this anchor, so it is reset on every start.
        anchorFrames_ = doneFrames_;
        anchorCounter_ = PerfCounter();
        const int32_t pumped = Pump();
        return pumped < 0 ? pumped : kSoundOk;
    }

    // Pumps once more while still running so the counters take in the last progress before the PCM
    // is dropped.
    int32_t Stop() override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (running_) Pump();
        snd_pcm_drop(pcm_);
        running_ = false;
        // Frames written but not yet played are abandoned, so writing resumes from the play
        // cursor.
        if (!capture_) doneFrames_ = playedFrames_;
        return kSoundOk;
    }

    // Moves the playback cursor within its current lap; it is only allowed for playback, and
    // position must be inside the ring.
    int32_t SetCurrentPosition(uint32_t position) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (capture_) return kSoundInvalidCall;
        if (position >= Size()) return kSoundInvalidParam;
        if (running_) {
            snd_pcm_drop(pcm_);
            snd_pcm_prepare(pcm_);
        }
        // Keeps the lap and replaces the offset inside it. E.g. 4800 ring frames, cursor at 10000
        // and 4-byte frames with position 960 gives 9600 + 240 = 9840. The cursor may therefore
        // move backwards.
        playedFrames_ = playedFrames_ - playedFrames_ % ringFrames_ + position / frameBytes_;
        doneFrames_ = playedFrames_;
        startFrames_ = playedFrames_;
        anchorFrames_ = doneFrames_;
        anchorCounter_ = PerfCounter();
        if (running_) Pump();
        return kSoundOk;
    }

private:
    // Converts elapsed performance-counter ticks into frames at the buffer's rate. E.g. half a
    // second of ticks at 48000 Hz gives 24000. The 128-bit product keeps long runs from
    // overflowing, and a clock that has not advanced gives 0.
    uint64_t ClockFrames() const {
        const int64_t elapsed = PerfCounter() - anchorCounter_;
        return elapsed > 0 ? uint64_t((__int128)elapsed * rate_ / PerfFrequency()) : 0;
    }

    // Recovers from an overrun or underrun; kSoundRecovered when it did, an error when the PCM is gone.
    int32_t Recover(int error) {
        // In non-blocking mode EAGAIN only means no frames are ready yet, so it is not treated as
        // a failure.
        if (error == -EAGAIN) return kSoundOk;
        // These codes mean the device has disappeared. gone_ makes every later pump and Start fail
        // with kSoundNoDevice instead of retrying.
        if (error == -ENODEV || error == -EBADFD || error == -ENOTTY) {
            gone_ = true;
            running_ = false;
            return kSoundNoDevice;
        }
        // Lets ALSA repair an overrun, underrun or suspend silently; if that fails, the original
        // error is returned as a status.
        if (snd_pcm_recover(pcm_, error, 1) < 0) return StatusOf(error);
        // A recovered PCM is left prepared, and capture never starts by writing, so it is
        // restarted here explicitly.
        if (capture_) snd_pcm_start(pcm_);
        return kSoundRecovered;
    }

    int32_t Pump() {
        if (gone_) return kSoundNoDevice;
        if (!running_) return kSoundOk;
        return capture_ ? PumpCapture() : PumpPlayback();
    }

    // Reads whatever the PCM has ready into the ring at the read counter, wrapping at the ring's
    // end. Old data is overwritten without regard to what the caller has consumed.
    int32_t PumpCapture() {
        int32_t result = kSoundOk;
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail < 0) {
            result = Recover(int(avail));
            if (result < 0) return result;
            avail = std::max<snd_pcm_sframes_t>(snd_pcm_avail_update(pcm_), 0);
        }
        // avail is known to be non-negative here, because either it was or it was replaced by a
        // clamped value after recovery.
        uint64_t want = uint64_t(avail);
        // With clock pacing, reading is capped at the frames the clock says are due since the
        // anchor. This keeps a PCM that is always full from racing ahead.
        if (timing_ == 0) {
            const uint64_t due = anchorFrames_ + ClockFrames();
            want = due > doneFrames_ ? std::min<uint64_t>(want, due - doneFrames_) : 0;
        }
        // Never reads more than one full ring in a single pump.
        want = std::min<uint64_t>(want, ringFrames_);
        while (want > 0) {
            const uint64_t at = doneFrames_ % ringFrames_;
            const uint64_t chunk = std::min<uint64_t>(want, ringFrames_ - at);
            const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, ring_.data() + at * frameBytes_, chunk);
            if (got < 0) {
                const int32_t recovered = Recover(int(got));
                // A failure inside the loop ends the pump. A successful recovery is still
                // reported, combined with any recovery earlier in the same call.
                return recovered < 0 ? recovered : std::max(result, recovered);
            }
            doneFrames_ += uint64_t(got);
            want -= uint64_t(got);
            // A short read means the PCM had no more frames, so the remaining chunk is not
            // attempted.
            if (uint64_t(got) < chunk) break;
        }
        return result;
    }

    // Advances the play cursor, then keeps about three periods written ahead of it, wrapping
    // through the ring. A non-looping play stops after the end of the lap it started in.
    int32_t PumpPlayback() {
        int32_t result = kSoundOk;
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
        if (avail < 0) {
            result = Recover(int(avail));
            if (result < 0) return result;
            avail = std::max<snd_pcm_sframes_t>(snd_pcm_avail_update(pcm_), 0);
        }
        snd_pcm_sframes_t delay = 0;
        // A failed delay query or a negative delay is treated as nothing queued.
        if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) delay = 0;
        // Clock pacing takes the cursor as anchor plus elapsed frames, capped at what was written.
        // PCM pacing takes what was written minus what is still queued, e.g. 5000 written with
        // 1200 queued gives 3800.
        uint64_t played = timing_ == 0 ? std::min<uint64_t>(doneFrames_, anchorFrames_ + ClockFrames())
                                       : doneFrames_ - std::min<uint64_t>(uint64_t(delay), doneFrames_);
        // The cursor only moves forward here, so a jittery delay reading cannot move it back.
        playedFrames_ = std::max(playedFrames_, played);

        // End of the lap containing the start point. E.g. start 10000 with 4800 ring frames gives
        // 9600 + 4800 = 14400.
        const uint64_t end = startFrames_ - startFrames_ % ringFrames_ + ringFrames_;
        // The write target stays three periods ahead of the play cursor, e.g. 1440 frames with
        // 480-frame periods.
        const uint64_t lead = 3 * periodFrames_;
        // E.g. cursor 1000, lead 1440 and 2000 already written gives 440 more frames. When enough
        // is already queued, the result is 0.
        uint64_t want = playedFrames_ + lead > doneFrames_ ? playedFrames_ + lead - doneFrames_ : 0;
        want = std::min<uint64_t>(want, uint64_t(avail));
        // Without looping, writing stops at the lap end, so data past it is never sent.
        if (!looping_) want = std::min<uint64_t>(want, end - std::min(end, doneFrames_));
        bool wrote = false;
        while (want > 0) {
            const uint64_t at = doneFrames_ % ringFrames_;
            const uint64_t chunk = std::min<uint64_t>(want, ringFrames_ - at);
            const snd_pcm_sframes_t sent = snd_pcm_writei(pcm_, ring_.data() + at * frameBytes_, chunk);
            if (sent < 0) {
                const int32_t recovered = Recover(int(sent));
                if (recovered < 0) return recovered;
                result = std::max(result, recovered);
                // After a recovered write error, this pump writes nothing more; the next pump
                // continues from the counters.
                break;
            }
            wrote = wrote || sent > 0;
            doneFrames_ += uint64_t(sent);
            want -= uint64_t(sent);
            if (uint64_t(sent) < chunk) break;
        }
        if (wrote) {
            // A PCM still in the prepared state after data was written is started explicitly, so
            // output begins even if ALSA did not start it on its own.
            if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
            if (timing_ < 0) {
                // A card holds what it was given until it has played it; a PCM that swallows it at once keeps
                // no time.
                snd_pcm_sframes_t queued = 0;
                // Decided from the first successful write. If frames are still queued, the PCM's
                // delay is trusted; otherwise the clock paces output.
                timing_ = snd_pcm_delay(pcm_, &queued) == 0 && queued > 0 ? 1 : 0;
            }
        }
        // A one-shot play ends only when the last frame of its lap has been both written and
        // counted as played.
        if (!looping_ && doneFrames_ >= end && playedFrames_ >= end) running_ = false;
        return result;
    }

    // Guards every counter and flag below; each public method except Size and Unlock takes it.
    std::mutex mutex_;
    snd_pcm_t* pcm_;
    bool capture_;
    uint32_t frameBytes_;
    uint32_t rate_;
    std::vector<uint8_t> ring_;
    uint64_t ringFrames_;
    // Both are taken from the PCM at construction and stay fixed for the buffer's lifetime.
    uint64_t bufferFrames_ = 0;
    uint64_t periodFrames_ = 0;
    bool running_ = false;
    bool looping_ = false;
    bool gone_ = false;
    int timing_ = -1;            // -1 not known yet, 0 paced by the clock, 1 paced by the PCM
    uint64_t doneFrames_ = 0;    // capture: frames read; playback: frames handed to the PCM (unwrapped)
    uint64_t playedFrames_ = 0;  // playback: the play cursor (unwrapped)
    uint64_t startFrames_ = 0;   // playback: the cursor when last started
    // Frame count and counter value that clock pacing measures from; Start and SetCurrentPosition
    // reset both together.
    uint64_t anchorFrames_ = 0;
    int64_t anchorCounter_ = 0;
};

// Validates the format before touching the device. It then opens and configures a PCM and wraps
// it, so a caller gets either a working buffer or an error with nothing left open.
int32_t MakeBuffer(AlsaSoundSystem& system, const std::string& pcmName, bool capture, const WaveFormat& format,
                   uint32_t bytes, std::unique_ptr<SoundBuffer>* buffer) {
    const snd_pcm_format_t sampleFormat = SampleFormatOf(format);
    // The last check makes the ring a whole number of frames, e.g. 4000 bytes with 4-byte frames,
    // which ringFrames_ and the wrap arithmetic rely on.
    if (sampleFormat == SND_PCM_FORMAT_UNKNOWN || format.channels == 0 || format.blockAlign == 0 || bytes == 0 ||
        bytes % format.blockAlign != 0 || format.samplesPerSecond == 0) {
        return kSoundInvalidParam;
    }
    void* opened = nullptr;
    const int error = system.OpenPcm(pcmName, capture, &opened);
    if (error < 0) return StatusOf(error);
    snd_pcm_t* pcm = static_cast<snd_pcm_t*>(opened);
    // Interleaved read/write access with ALSA resampling allowed and a requested latency of 100000
    // microseconds (100 ms).
    const int set = snd_pcm_set_params(pcm, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                                       format.samplesPerSecond, 1, 100000);
    // The PCM is closed here because no buffer owns it yet.
    if (set < 0) {
        snd_pcm_close(pcm);
        return StatusOf(set);
    }
    *buffer = std::make_unique<AlsaBuffer>(pcm, capture, format, bytes);
    return kSoundOk;
}

// Remembers only the PCM name; each capture buffer it creates opens its own PCM through the
// system, which must outlive the device.
class AlsaCaptureDevice final : public SoundCaptureDevice {
public:
    AlsaCaptureDevice(AlsaSoundSystem& system, std::string pcm) : system_(system), pcm_(std::move(pcm)) {}
    int32_t CreateCaptureBuffer(const WaveFormat& format, uint32_t bytes, std::unique_ptr<SoundBuffer>* buffer) override {
        return MakeBuffer(system_, pcm_, true, format, bytes, buffer);
    }

private:
    AlsaSoundSystem& system_;
    std::string pcm_;
};

// Like the capture device, it holds the PCM name and a reference to the system, and each sound
// buffer gets its own PCM.
class AlsaPlaybackDevice final : public SoundPlaybackDevice {
public:
    AlsaPlaybackDevice(AlsaSoundSystem& system, std::string pcm) : system_(system), pcm_(std::move(pcm)) {}
    // Accepted and ignored; the level has no effect on how PCMs are opened.
    int32_t SetCooperativeLevel(void*, uint32_t) override { return kSoundOk; }
    int32_t CreateSoundBuffer(const WaveFormat& format, uint32_t bytes, std::unique_ptr<SoundBuffer>* buffer) override {
        return MakeBuffer(system_, pcm_, false, format, bytes, buffer);
    }

private:
    AlsaSoundSystem& system_;
    std::string pcm_;
};

}  // namespace

// Optional configuration text is loaded into a private configuration tree. If anything fails,
// config_ stays null and OpenPcm uses ALSA's global configuration.
AlsaSoundSystem::AlsaSoundSystem(const std::string& configText) {
    SilenceLibrary();
    // Nothing to parse, so the global configuration is used.
    if (configText.empty()) return;
    snd_input_t* input = nullptr;
    if (snd_input_buffer_open(&input, configText.data(), ssize_t(configText.size())) < 0) return;
    // A tree that fails to load is deleted, so a half-parsed configuration is never used.
    if (snd_config_top(&config_) == 0 && snd_config_load(config_, input) < 0) {
        snd_config_delete(config_);
        config_ = nullptr;
    }
    snd_input_close(input);
}

AlsaSoundSystem::~AlsaSoundSystem() {
    if (config_) snd_config_delete(config_);
}

// Registers a PCM by name for one direction; it is listed after the cards and the default, in
// order of addition.
void AlsaSoundSystem::AddPcm(const std::string& pcmName, const std::string& displayName, bool capture) {
    std::lock_guard<std::mutex> hold(mutex_);
    ListedPcm listed;
    // The id depends only on name and direction, so adding the same name twice gives two entries
    // with one id, and PcmNameOf returns the first.
    listed.info.id = IdOf("PCM=" + pcmName + (capture ? ",capture" : ",playback"));
    listed.info.name = displayName;
    listed.info.channels = capture ? 1 : 2;
    listed.info.layout = capture ? SpeakerLayout::kUnknown : SpeakerLayout::kStereo;
    listed.pcmName = pcmName;
    // Index 1 holds capture entries and index 0 playback entries, matching List's lookup.
    extra_[capture ? 1 : 0].push_back(listed);
}

// Registers an entry whose PCM comes from the opener instead of ALSA's name lookup. The key
// doubles as the entry's PCM name, which is what OpenPcm later searches for.
void AlsaSoundSystem::AddPcmOpener(const std::string& key, const std::string& displayName, bool capture,
                                   PcmOpener opener) {
    // Called before this method takes the mutex, because AddPcm locks it too and a std::mutex
    // cannot be locked twice by one thread.
    AddPcm(key, displayName, capture);
    std::lock_guard<std::mutex> hold(mutex_);
    openers_[key] = std::move(opener);
}

// Returns 0 or a negative ALSA error. A registered opener is tried first and is called while the
// mutex is held.
int AlsaSoundSystem::OpenPcm(const std::string& name, bool capture, void** pcm) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = openers_.find(name);
        if (it != openers_.end()) return it->second(pcm);
    }
    snd_pcm_t* handle = nullptr;
    const snd_pcm_stream_t stream = capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    // Opened non-blocking, so buffer reads and writes return EAGAIN rather than waiting; Recover
    // treats that as no error.
    const int error = config_ ? snd_pcm_open_lconf(&handle, name.c_str(), stream, SND_PCM_NONBLOCK, config_)
                              : snd_pcm_open(&handle, name.c_str(), stream, SND_PCM_NONBLOCK);
    if (error < 0) return error;
    *pcm = handle;
    return 0;
}

// Enumerates every card and every PCM device on it for the direction, then adds the default PCM
// and the added PCMs. The result is rebuilt on each call, so ids stay stable but indices can shift
// when cards change.
std::vector<ListedPcm> AlsaSoundSystem::List(bool capture) {
    std::vector<ListedPcm> cards;
    const snd_pcm_stream_t stream = capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
    int card = -1;
    // snd_card_next sets card to -1 after the last card, which ends the walk.
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        // A card whose control device will not open or answer is skipped rather than failing the
        // whole list.
        if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), SND_CTL_NONBLOCK) < 0) continue;
        snd_ctl_card_info_t* cardInfo = nullptr;
        snd_ctl_card_info_alloca(&cardInfo);
        if (snd_ctl_card_info(ctl, cardInfo) < 0) {
            snd_ctl_close(ctl);
            continue;
        }
        const std::string cardId = snd_ctl_card_info_get_id(cardInfo);
        const std::string cardName = snd_ctl_card_info_get_name(cardInfo);
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
            snd_pcm_info_t* pcmInfo = nullptr;
            snd_pcm_info_alloca(&pcmInfo);
            snd_pcm_info_set_device(pcmInfo, unsigned(device));
            snd_pcm_info_set_subdevice(pcmInfo, 0);
            snd_pcm_info_set_stream(pcmInfo, stream);
            // Devices that have no stream in this direction fail this query and are skipped.
            if (snd_ctl_pcm_info(ctl, pcmInfo) < 0) continue;
            const std::string where = "CARD=" + cardId + ",DEV=" + std::to_string(device);
            ListedPcm listed;
            listed.info.id = IdOf(where + (capture ? ",capture" : ",playback"));
            listed.info.name = cardName + ": " + snd_pcm_info_get_name(pcmInfo);
            // Opened through plughw, so ALSA converts formats and rates the hardware lacks; the
            // mixer relies on this prefix to find the card.
            listed.pcmName = "plughw:" + where;
            listed.info.channels = capture ? 1 : 2;
            snd_pcm_t* probe = nullptr;
            // The raw hw device is probed only to read its channel count. If it is busy or fails,
            // the entry keeps 1 channel for capture and 2 for playback.
            if (snd_pcm_open(&probe, ("hw:" + where).c_str(), stream, SND_PCM_NONBLOCK) == 0) {
                snd_pcm_hw_params_t* params = nullptr;
                snd_pcm_hw_params_alloca(&params);
                unsigned int most = 0;
                if (snd_pcm_hw_params_any(probe, params) >= 0 && snd_pcm_hw_params_get_channels_max(params, &most) >= 0) {
                    // Clamped to 1 through 8 channels, the range LayoutOf covers.
                    listed.info.channels = std::clamp(most, 1u, 8u);
                }
                snd_pcm_close(probe);
            }
            listed.info.layout = capture ? SpeakerLayout::kUnknown : LayoutOf(listed.info.channels);
            cards.push_back(listed);
        }
        snd_ctl_close(ctl);
    }
    std::vector<ListedPcm> list;
    // The default entry is offered only when at least one card was found.
    if (!cards.empty()) {
        // The system's default PCM first: what the desktop's sound server or the first card plays.
        ListedPcm fallback;
        fallback.info.id = IdOf(std::string("PCM=default") + (capture ? ",capture" : ",playback"));
        fallback.info.name = capture ? "Default capture device" : "Default playback device";
        fallback.info.channels = capture ? 1 : 2;
        fallback.info.layout = capture ? SpeakerLayout::kUnknown : SpeakerLayout::kStereo;
        fallback.pcmName = "default";
        list.push_back(fallback);
    }
    // Order is default, then cards in ALSA's order, then added PCMs; mixer indices follow this
    // order.
    list.insert(list.end(), cards.begin(), cards.end());
    std::lock_guard<std::mutex> hold(mutex_);
    const auto& extra = extra_[capture ? 1 : 0];
    list.insert(list.end(), extra.begin(), extra.end());
    return list;
}

// Searches a fresh listing, so an id from a card that has since vanished yields the empty string.
std::string AlsaSoundSystem::PcmNameOf(const SoundDeviceId& id, bool capture) {
    for (const auto& listed : List(capture)) {
        if (listed.info.id == id) return listed.pcmName;
    }
    return std::string();
}

std::vector<SoundDeviceInfo> AlsaSoundSystem::CaptureDevices() {
    std::vector<SoundDeviceInfo> out;
    for (const auto& listed : List(true)) out.push_back(listed.info);
    return out;
}

std::vector<ListedPcm> AlsaSoundSystem::CapturePcms() { return List(true); }

std::vector<SoundDeviceInfo> AlsaSoundSystem::PlaybackDevices() {
    std::vector<SoundDeviceInfo> out;
    for (const auto& listed : List(false)) out.push_back(listed.info);
    return out;
}

// Only the PCM name is resolved here; the PCM itself is opened when a buffer is created, so a
// missing device shows up then.
int32_t AlsaSoundSystem::OpenCapture(const SoundDeviceId& id, std::unique_ptr<SoundCaptureDevice>* device) {
    const std::string pcm = PcmNameOf(id, true);
    if (pcm.empty()) return kSoundNoDevice;
    *device = std::make_unique<AlsaCaptureDevice>(*this, pcm);
    return kSoundOk;
}

int32_t AlsaSoundSystem::OpenPlayback(const SoundDeviceId& id, std::unique_ptr<SoundPlaybackDevice>* device) {
    const std::string pcm = PcmNameOf(id, false);
    if (pcm.empty()) return kSoundNoDevice;
    *device = std::make_unique<AlsaPlaybackDevice>(*this, pcm);
    return kSoundOk;
}

// ---- capture mixer ----

struct AlsaCaptureMixer::Element {
    snd_mixer_t* mixer = nullptr;
    snd_mixer_elem_t* element = nullptr;
    long minimum = 0;
    long maximum = 0;
    ~Element() {
        if (mixer) snd_mixer_close(mixer);
    }
};

// Returns a mixer that works on one snapshot of the device list, so indices keep meaning the same
// device across several calls. Calling it on a snapshot mixer returns null.
std::unique_ptr<CaptureMixerSystem> AlsaCaptureMixer::ForOneOperation() {
    if (devices_) return nullptr;  // already one operation's mixer
    return std::unique_ptr<CaptureMixerSystem>(new AlsaCaptureMixer(source_, source_.CapturePcms()));
}

// Without a snapshot, every call re-enumerates, so indices can shift between calls.
std::vector<ListedPcm> AlsaCaptureMixer::Devices() { return devices_ ? *devices_ : source_.CapturePcms(); }

// Opens the mixer of the device at index and finds its capture element. Any failure returns null,
// and the Element's destructor closes a mixer that was already opened.
std::unique_ptr<AlsaCaptureMixer::Element> AlsaCaptureMixer::Open(uint32_t index, std::string* name) {
    const auto devices = Devices();
    if (index >= devices.size()) return nullptr;
    if (name) *name = devices[index].info.name;
    const std::string& pcm = devices[index].pcmName;
    // A card's PCM is steered by the card's mixer; the default PCM by the default control device.
    std::string control;
    if (pcm == "default") {
        control = "default";
    } else if (pcm.rfind("plughw:", 0) == 0) {
        // Turns the PCM name into the card's control device: "plughw:CARD=X,DEV=0" gives
        // "hw:CARD=X". Added PCMs with other names have no mixer.
        control = "hw:" + pcm.substr(7, pcm.find(',') - 7);
    } else {
        return nullptr;
    }
    auto element = std::make_unique<Element>();
    if (snd_mixer_open(&element->mixer, 0) < 0) return nullptr;
    if (snd_mixer_attach(element->mixer, control.c_str()) < 0 || snd_mixer_selem_register(element->mixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(element->mixer) < 0) {
        return nullptr;
    }
    snd_mixer_elem_t* chosen = nullptr;
    // Picks the first active element with a capture volume, but switches to one named "Capture" as
    // soon as it is found.
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(element->mixer); e; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_is_active(e) || !snd_mixer_selem_has_capture_volume(e)) continue;
        if (!chosen || std::strcmp(snd_mixer_selem_get_name(e), "Capture") == 0) chosen = e;
        if (std::strcmp(snd_mixer_selem_get_name(e), "Capture") == 0) break;
    }
    if (!chosen) return nullptr;
    element->element = chosen;
    snd_mixer_selem_get_capture_volume_range(chosen, &element->minimum, &element->maximum);
    return element;
}

int32_t AlsaCaptureMixer::EndpointCount() { return int32_t(Devices().size()); }

bool AlsaCaptureMixer::EndpointFriendlyName(int32_t index, std::u16string* name) {
    const auto devices = Devices();
    if (index < 0 || size_t(index) >= devices.size()) return false;
    *name = Utf8ToUtf16(devices[size_t(index)].info.name);
    return true;
}

bool AlsaCaptureMixer::GetEndpointVolume(int32_t index, float* level) {
    if (index < 0) return false;
    auto element = Open(uint32_t(index), nullptr);
    if (!element) return false;
    long value = 0;
    if (snd_mixer_selem_get_capture_volume(element->element, SND_MIXER_SCHN_FRONT_LEFT, &value) < 0) return false;
    // Normalises the left channel to 0..1. E.g. range 0..63 with value 42 gives about 0.667. An
    // empty range reports 0.
    const long range = element->maximum - element->minimum;
    *level = range > 0 ? float(double(value - element->minimum) / double(range)) : 0.0f;
    return true;
}

bool AlsaCaptureMixer::SetEndpointVolume(int32_t index, float level) {
    // The comparison form also rejects NaN, which fails both tests.
    if (index < 0 || !(level >= 0.0f && level <= 1.0f)) return false;
    auto element = Open(uint32_t(index), nullptr);
    if (!element) return false;
    // Scales and rounds to the nearest step: 0.5 on a 0..63 range gives 31.5 + 0.5, truncated to
    // 32. It is applied to every capture channel.
    const long value = element->minimum + long(double(level) * double(element->maximum - element->minimum) + 0.5);
    return snd_mixer_selem_set_capture_volume_all(element->element, value) >= 0;
}

uint32_t AlsaCaptureMixer::WaveInCount() { return uint32_t(Devices().size()); }

// Describes the device as one wave-in destination with a single microphone source. That source
// carries volume control 1, and mute control 2 when the element has a capture switch.
bool AlsaCaptureMixer::OpenWaveInMixer(uint32_t index, WaveInMixer* mixer) {
    std::string name;
    auto element = Open(index, &name);
    if (!element) return false;
    // Cut to kMixerProductNameChars characters.
    mixer->productName = name.substr(0, kMixerProductNameChars);
    MixerDestination destination;
    destination.line.componentType = kMixerLineDstWaveIn;
    destination.line.name = "Capture";
    MixerLine microphone;
    microphone.componentType = kMixerLineSrcMicrophone;
    microphone.name = snd_mixer_selem_get_name(element->element);
    MixerControl volume;
    volume.id = 1;
    volume.type = kMixerControlVolume;
    volume.minimum = 0;
    // Volume is exposed as an offset from the element's minimum, so the control always starts at
    // 0.
    volume.maximum = uint32_t(element->maximum - element->minimum);
    long value = element->minimum;
    snd_mixer_selem_get_capture_volume(element->element, SND_MIXER_SCHN_FRONT_LEFT, &value);
    volume.value = uint32_t(value - element->minimum);
    microphone.controls.push_back(volume);
    if (snd_mixer_selem_has_capture_switch(element->element)) {
        MixerControl mute;
        mute.id = 2;
        mute.type = kMixerControlMute;
        mute.maximum = 1;
        int on = 1;
        snd_mixer_selem_get_capture_switch(element->element, SND_MIXER_SCHN_FRONT_LEFT, &on);
        // Mute is the inverse of ALSA's capture switch: switch on reports mute 0.
        mute.value = on ? 0 : 1;
        microphone.controls.push_back(mute);
    }
    destination.sources.push_back(microphone);
    mixer->destinations = {destination};
    return true;
}

// Reads the left channel only, as GetEndpointVolume does. Unknown control ids, and mute on an
// element without a switch, return false.
bool AlsaCaptureMixer::GetControlValue(uint32_t index, uint32_t controlId, uint32_t* value) {
    auto element = Open(index, nullptr);
    if (!element) return false;
    if (controlId == 1) {
        long level = 0;
        if (snd_mixer_selem_get_capture_volume(element->element, SND_MIXER_SCHN_FRONT_LEFT, &level) < 0) return false;
        *value = uint32_t(level - element->minimum);
        return true;
    }
    if (controlId == 2 && snd_mixer_selem_has_capture_switch(element->element)) {
        int on = 1;
        if (snd_mixer_selem_get_capture_switch(element->element, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0) return false;
        *value = on ? 0 : 1;
        return true;
    }
    return false;
}

bool AlsaCaptureMixer::SetControlValue(uint32_t index, uint32_t controlId, uint32_t value) {
    auto element = Open(index, nullptr);
    if (!element) return false;
    if (controlId == 1) {
        // Values above the range are clamped to the maximum before the offset is added back.
        const long level = element->minimum + std::min<long>(long(value), element->maximum - element->minimum);
        return snd_mixer_selem_set_capture_volume_all(element->element, level) >= 0;
    }
    if (controlId == 2 && snd_mixer_selem_has_capture_switch(element->element)) {
        // Any nonzero value mutes by turning the capture switch off on all channels.
        return snd_mixer_selem_set_capture_switch_all(element->element, value ? 0 : 1) >= 0;
    }
    return false;
}

// Neither is ever destroyed: a game thread may list or open devices while the process exits.
SoundSystem& MachineSoundSystem() {
    static AlsaSoundSystem& system = *new AlsaSoundSystem;
    return system;
}

CaptureMixerSystem& MachineCaptureMixer() {
    // The cast holds because MachineSoundSystem always creates an AlsaSoundSystem.
    static AlsaCaptureMixer& mixer = *new AlsaCaptureMixer(static_cast<AlsaSoundSystem&>(MachineSoundSystem()));
    return mixer;
}

namespace {
// Built when the library is loaded (no device is opened for it), before the client singleton.
[[maybe_unused]] const CaptureMixerSystem& g_builtAtLoad = MachineCaptureMixer();
}  // namespace

}  // namespace platform
