/*
 * Records played audio into an AU file. Init claims and empties the file through a process-wide
 * registry of open inodes, writes the header and sizes a byte ring. In direct mode PlayOutput
 * turns each frame into big-endian floats and appends it at once; in real-time mode PlayOutput
 * only fills the ring, and PlayTick drains as many bytes as the pacing clock says have passed,
 * zeroing what it reads so that gaps come out as silence. bytesWritten_ counts the header and
 * samples, and it becomes -1 once the maximum size closed the file, which silences both paths.
 */
#include "audio/fake/file_output_device.h"

#include "audio/fake/au_header.h"
#include "audio/lanes/echo_reference_hub.h"
#include "audio/lanes/engine_link.h"
#include "audio/lanes/output_lane_link.h"
#include "audio/processing/channel_interleave.h"
#include "foundation/log_level.h"
#include "foundation/log_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace {
constexpr const char* kFileOutputTag = "FileOutputDevice";
constexpr uint32_t kFileOutputKind = DeviceTag("OFIL");

// Files this process has open for writing, by device and inode, so that two devices never truncate and
// interleave into the same file.
class WrittenFiles {
public:
    static WrittenFiles& Instance() {
        // Never destroyed: a file speaker may start or stop on a game thread while the process exits.
        static WrittenFiles& files = *new WrittenFiles;
        return files;
    }
    // Opens the path for writing (emptying it) unless another device of this process writes it already.
    // Sets *inUse when that is why it failed.
    FILE* Claim(const std::string& path, bool* inUse) {
        std::lock_guard<std::mutex> hold(mutex_);
        *inUse = false;
        struct stat status {};
        // Files are told apart by device and inode rather than by path, so two spellings of one
        // file, or a link to it, count as the same file. The check comes before fopen because "wb"
        // would empty a file another device is writing.
        if (stat(path.c_str(), &status) == 0 && files_.count({status.st_dev, status.st_ino})) {
            *inUse = true;
            return nullptr;
        }
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file && fstat(fileno(file), &status) == 0) files_.insert({status.st_dev, status.st_ino});
        return file;
    }
    void Release(FILE* file) {
        std::lock_guard<std::mutex> hold(mutex_);
        struct stat status {};
        if (fstat(fileno(file), &status) == 0) files_.erase({status.st_dev, status.st_ino});
        std::fclose(file);
    }

private:
    std::mutex mutex_;
    std::set<std::pair<dev_t, ino_t>> files_;
};

// Built when the library is loaded, before the client singleton.
[[maybe_unused]] const WrittenFiles& g_builtAtLoad = WrittenFiles::Instance();
}  // namespace

FileOutputDevice::FileOutputDevice()
    : OutputDevice("", 0, kDeviceTypeOutput | kDeviceTypeFake | kDeviceTypeFile | kDeviceTypeGenericOutput) {
    // The template's definition is a placeholder until CopyFrom fills it. maxSize -1 means no
    // limit, and latencyMs -1 means the 20 ms default, as Init and PlayOutput read them.
    definition_.name = "UNNAMED";
    definition_.path = "NOFILE";
    definition_.maxSize = -1;
    definition_.recordSilence = false;
    definition_.latencyMs = -1;
    definition_.reserved = -1;
    definition_.guid = MakeFakeDeviceGuid("OFIL", definition_.name);
}

FileOutputDevice::FileOutputDevice(uint32_t id, const FileOutputDeviceDef& definition)
    : OutputDevice(definition.name, id, kDeviceTypeOutput | kDeviceTypeFake | kDeviceTypeFile | kDeviceTypeGenericOutput),
      definition_(definition) {
    guid_ = definition.guid;
    live_ = 1;
    FakeLog(DEBUG, kFileOutputTag, "Creating new FileOutputDevice template for file: %s",
            LogText(definition_.path).c_str());
}

FileOutputDevice::~FileOutputDevice() { CloseFile(); }

void FileOutputDevice::CloseFile() {
    // Release forgets the inode as well as closing the stream, so another device may claim the
    // path afterwards. A second call does nothing because file_ is cleared.
    if (file_) WrittenFiles::Instance().Release(file_);
    file_ = nullptr;
}

int32_t FileOutputDevice::Validate(const FileOutputDeviceDef& definition) {
    FakeDeviceManager* manager = GetFakeDeviceManager();
    // A path already used by any fake file input or output definition is refused. Without a
    // manager, only the checks below run.
    if (manager && (manager->FindFileOutputDef(definition.path) || manager->FindFileInputDef(definition.path))) {
        FakeLog(DEBUG, kFileOutputTag, "Validation failed another fake device already exists using that file: %s",
                LogText(definition.path).c_str());
        return kDeviceFileInUse;
    }
    // Init writes the header first, so a limit smaller than the header could never hold a sample.
    if (definition.maxSize >= 0 && definition.maxSize < int32_t(AuHeader::kSize)) return kDeviceFileSizeReached;
    // Append mode tests that the path can be written without emptying an existing file, though it
    // creates the file if it is absent.
    FILE* file = std::fopen(definition.path.c_str(), "ab");
    if (!file) {
        FakeLog(DEBUG, kFileOutputTag, "Validation failed. Unable to open file for writing. File: %s",
                LogText(definition.path).c_str());
        return kDeviceFileOpenFailed;
    }
    std::fclose(file);
    return kDeviceOk;
}

uint64_t FileOutputDevice::LatencyBytes() const {
    return uint64_t(latency_.seconds) * latency_.one_sec_size + latency_.bytes_offset;
}

int32_t FileOutputDevice::Init(OutputLaneLink* lane, uint32_t subDevice, uint32_t channels) {
    ScopedLock hold(&lock_);
    const char* path = definition_.path.c_str();
    // Zero channels would make frameBytes_ zero, and PlayTick takes a modulo by it.
    if (channels == 0) {
        FakeLog(ERROR, kFileOutputTag, "Init : Invalid channel count 0. File: %s", LogText(path).c_str());
        return kDeviceFileOpenFailed;
    }
    // A second Init releases the earlier claim and claims again, which empties the file anew.
    CloseFile();
    bool inUse = false;
    file_ = WrittenFiles::Instance().Claim(definition_.path, &inUse);
    if (!file_) {
        if (inUse) {
            FakeLog(ERROR, kFileOutputTag, "Init : File is already being written by another output device: %s",
                    LogText(path).c_str());
        } else {
            FakeLog(DEBUG, kFileOutputTag, "Init : Unable to open file: %s", LogText(path).c_str());
        }
        return kDeviceFileOpenFailed;
    }
    AuHeader header;
    header.channels = channels;
    uint8_t bytes[AuHeader::kSize];
    header.Encode(bytes);
    if (std::fwrite(bytes, sizeof bytes, 1, file_) != 1) {
        FakeLog(DEBUG, kFileOutputTag, "Init : Error writing to file: %s", LogText(path).c_str());
        CloseFile();
        return kDeviceFileOperationFailed;
    }
    bytesWritten_ = AuHeader::kSize;
    std::fflush(file_);
    OutputDevice::Init(lane, subDevice, channels);

    latency_ = ByteResTime(channels, 16000, 4);
    pacing_.SetFormat(channels);
    frameBytes_ = channels * 4;
    // The ring holds at least 20 latencies and at least two seconds, in whole seconds because of
    // the integer division. 20 ms gives 400, so 2 s; 160 ms gives 3200, cut to 3 s. With two
    // channels frameBytes_ is 8, so a 2 s ring is 2 * 8 * 16000 = 256000 bytes.
    const int64_t latencyMs = definition_.latencyMs < 0 ? 20 : definition_.latencyMs;
    const uint64_t ringSeconds = uint64_t(std::max<int64_t>(20 * latencyMs, 2000)) / 1000;
    ring_.assign(ringSeconds * frameBytes_ * 16000, 0);
    latency_.FromSecondsMicros(int32_t(latencyMs / 1000), uint32_t((latencyMs % 1000) * 1000));
    pacing_.Start();
    readIndex_ = 0;
    // The writer starts one latency ahead of the reader, so the first ticks drain zeros and the
    // file lags what is played by that latency.
    writeIndex_ = LatencyBytes() % ring_.size();
    return kDeviceOk;
}

void FileOutputDevice::CopyFrom(const OutputDevice& other) {
    OutputDevice::CopyFrom(other);
    CopyFakeDefinition<FileOutputDevice>(other, kFileOutputKind, kFileOutputTag, &definition_);
}

OutputDevice* FileOutputDevice::Clone() {
    auto* copy = new FileOutputDevice();
    copy->CopyFrom(*this);
    return copy;
}

uint64_t FileOutputDevice::QueuedBytes() const {
    // The distance from reader to writer around the ring. Equal indices count as a full ring, not
    // an empty one. Example: ring 1000, read 900, write 100 gives 200.
    return writeIndex_ > readIndex_ ? writeIndex_ - readIndex_ : writeIndex_ + ring_.size() - readIndex_;
}

bool FileOutputDevice::PlayOutput(const float* samples, uint32_t count) {
    ScopedLock hold(&lock_);
    if (!file_) {
        // A bytesWritten_ of -1 marks a file closed at its maximum size, so that case returns
        // quietly; any other missing file is logged on each call.
        if (bytesWritten_ != -1) {
            FakeLog(ERROR, kFileOutputTag, "PlayOutput : No open file. No more writing possible. File: %s",
                    LogText(definition_.path).c_str());
        }
        return false;
    }
    // A destroyed device writes nothing until it is made again: in real-time mode its tick stops writing, and in
    // direct mode nothing else would.
    if (!definition_.recordSilence &&
        FakeDefinitionGone(false, guid_, kFileOutputTag, "PlayOutput", "File", definition_.path)) {
        return false;
    }
    std::vector<float> interleaved(count);
    if (count == 0 || !samples || !InterleaveChannels(int32_t(count), samples, interleaved.data(), int32_t(channels_))) {
        return false;
    }
    const uint64_t n = uint64_t(count) * 4;
    std::vector<uint8_t> bytes(n);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &interleaved[i], 4);
        WriteBigEndian32(&bytes[4 * i], bits);
    }

    if (definition_.recordSilence) {
        // A frame that would fill or overrun the ring drops everything queued and restarts the
        // pacing clock.
        if (QueuedBytes() + n >= ring_.size()) {
            FakeLog(DEBUG, kFileOutputTag, "PlayOutput : Overflow. Resetting buffers. File: %s",
                    LogText(definition_.path).c_str());
            reset_buffers();
        }
        // A frame longer than the ring keeps only its newest part.
        const uint64_t skip = n > ring_.size() ? n - ring_.size() : 0;
        // Copies in runs that stop at the ring's end and then wrap. Example: with ring 256000 and
        // the writer at 255000, 2560 bytes go as 1000 to the end and then 1560 from index 0.
        for (uint64_t i = skip; i < n;) {
            const uint64_t run = std::min<uint64_t>(n - i, ring_.size() - writeIndex_);
            std::memcpy(&ring_[writeIndex_], &bytes[i], run);
            i += run;
            writeIndex_ = (writeIndex_ + run) % ring_.size();
        }
        return true;
    }

    // Direct mode writes a frame whole or not at all. A frame that would pass maxSize closes the
    // file with none of it written.
    if (definition_.maxSize >= 0 && bytesWritten_ + int64_t(n) > int64_t(definition_.maxSize)) {
        bytesWritten_ = -1;
        CloseFile();
        return false;
    }
    if (std::fwrite(bytes.data(), 4, count, file_) < count) {
        FakeLog(ERROR, kFileOutputTag, "PlayOutput : Error writing to the file. File: %s",
                LogText(definition_.path).c_str());
        CloseFile();
        return false;
    }
    bytesWritten_ += int64_t(n);
    // Readers of the file (tests, a tool following it) see every frame as soon as it was played.
    std::fflush(file_);
    return true;
}

int32_t FileOutputDevice::PlayTick() {
    ScopedLock hold(&lock_);
    const char* path = definition_.path.c_str();
    // Checked in both modes. Suspending the pacing makes the first tick after the definition
    // returns restart the clock.
    if (FakeDefinitionGone(false, guid_, kFileOutputTag, "PlayTick", "File", definition_.path)) {
        pacing_.Suspend();
        return kDeviceRemoved;
    }
    // A file closed at its maximum size stays silent in both modes.
    if (!file_ && bytesWritten_ == -1) return kDeviceFileSizeReached;
    if (!definition_.recordSilence) return kDeviceOk;
    if (!file_) {
        FakeLog(ERROR, kFileOutputTag, "PlayOutput : No open file. No more writing possible. File: %s",
                LogText(path).c_str());
        return kDeviceFileOperationFailed;
    }

    // Back after its definition was gone: what the room played meanwhile is dropped rather than written in one
    // burst, and the time it was gone is not owed.
    if (pacing_.suspended) reset_buffers();
    const ByteResTime now = pacing_.FilterSkew(kFileOutputTag, "File", definition_.path);
    const uint64_t ringSize = ring_.size();
    for (;;) {
        // A clock that stepped back gives a negative value, which is clamped to zero.
        const int64_t elapsed = std::max<int64_t>(ByteResTime::DiffBytes(now, pacing_.position), 0);
        uint64_t n = std::min<uint64_t>(uint64_t(elapsed), ringSize - readIndex_);
        n -= n % frameBytes_;
        // When the rest of maxSize holds n bytes or fewer, only the whole frames that fit are
        // written. Example: with 10 bytes left and 8-byte frames, one frame is written; a later
        // pass with more to write finds 2 bytes, rounds them to 0 and closes the file for good.
        if (definition_.maxSize >= 0 && int64_t(definition_.maxSize) - bytesWritten_ <= int64_t(n)) {
            FakeLog(DEBUG, kFileOutputTag, "Near end of max file size. File: %s", LogText(path).c_str());
            int64_t room = std::max<int64_t>(int64_t(definition_.maxSize) - bytesWritten_, 0);
            room -= room % frameBytes_;
            FakeLog(DEBUG, kFileOutputTag, "PlayOutput : near end of max allowed file size. File: %s",
                    LogText(path).c_str());
            if (room == 0) {
                FakeLog(DEBUG, kFileOutputTag, "PlayOutput : Reached end of max allowed file size. File: %s",
                        LogText(path).c_str());
                bytesWritten_ = -1;
                CloseFile();
                return kDeviceFileSizeReached;
            }
            n = uint64_t(room);
        } else if (n == 0) {
            std::fflush(file_);
            return kDeviceOk;
        }
        const size_t items = std::fwrite(&ring_[readIndex_], frameBytes_, n / frameBytes_, file_);
        if (items == 0) {
            FakeLog(ERROR, kFileOutputTag, "PlayOutput : Error writing to the file. File: %s", LogText(path).c_str());
            CloseFile();
            return kDeviceFileOperationFailed;
        }
        const uint64_t w = uint64_t(items) * frameBytes_;
        // The writer position unwrapped to lie past the reader, with equal indices taken as full,
        // as in QueuedBytes. Example: ring 1000, read 900, write 100 gives end 1100.
        uint64_t end = writeIndex_ + (readIndex_ >= writeIndex_ ? ringSize : 0);
        const uint64_t read = readIndex_ + w;
        // The reader has caught up with what was played, and the gap was filled from zeros. The
        // writer moves one latency past the new reader: with read 1000, write 1500 and 800 bytes
        // written, read 1800 passes 1500, so the writer goes to 1800 plus the latency.
        if (read >= end) {
            FakeLog(DEBUG, kFileOutputTag, "PlayTick : Underflow. File: %s", LogText(path).c_str());
            end = read + LatencyBytes();
        }
        // Zeroing what was consumed makes the ring read as silence wherever PlayOutput does not
        // refill it. The range stays inside the ring because n never passes its end.
        std::fill(ring_.begin() + int64_t(readIndex_), ring_.begin() + int64_t(readIndex_ + w), 0);
        bytesWritten_ += int64_t(w);
        readIndex_ = read % ringSize;
        writeIndex_ = end % ringSize;
        // The clock moves by exactly what was written, so the rest of a partial write is owed
        // again on the next pass.
        pacing_.position.AddBytes(w);
    }
}

int32_t FileOutputDevice::reset_buffers() {
    ScopedLock hold(&lock_);
    if (!definition_.recordSilence) return 0;
    FakeLog(DEBUG, kFileOutputTag, "reset_buffers : Resetting buffers. File: %s", LogText(definition_.path).c_str());
    std::fill(ring_.begin(), ring_.end(), 0);
    readIndex_ = 0;
    // An empty ring, before Init sizes it, keeps the writer at 0 rather than taking a modulo by
    // zero.
    writeIndex_ = ring_.empty() ? 0 : LatencyBytes() % ring_.size();
    pacing_.Start();
    EchoReferenceHub* hub = GetEchoReferenceHub();
    // The latency is given in samples per channel: 2560 bytes with two channels of 4 bytes is 320.
    if (hub && lane_) hub->ResetOutput(lane_->outputId, int32_t(LatencyBytes() / (4 * channels_)));
    return 0;
}

WavBuffer* FileOutputDevice::CreateWavBuffer(uint32_t, const WavFormat&, OutputLaneLink*) {
    FakeLog(CRITICAL, kFileOutputTag, "CreateWavBuffer : Wave buffer not supported. Name: %s",
            LogText(definition_.name).c_str());
    return nullptr;
}
