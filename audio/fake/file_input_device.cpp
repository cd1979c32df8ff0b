/*
 * Capture device that plays an AU file of mono 32-bit float samples at 16000 Hz into a capture
 * lane. Validate and Init check the header and leave the file at its first sample. StartRec starts
 * pacing, and each RecTick hands ProduceBlock to the pacing object, which converts big-endian
 * samples and passes blocks to the lane. At a short read, HandleEof rewinds, reopens or stops
 * according to the remaining play count. Init, StartRec and RecTick return kDeviceRemoved once the
 * registry no longer holds the definition.
 */
#include "audio/fake/file_input_device.h"

#include "audio/fake/au_header.h"
#include "audio/lanes/capture_lane.h"
#include "foundation/log_level.h"
#include "foundation/log_text.h"

#include <sys/stat.h>

#include <cstring>

namespace {
constexpr const char* kFileInputTag = "FileInputDevice";
constexpr uint32_t kFileInputKind = DeviceTag("IFIL");

FILE* OpenForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }
}  // namespace

// Placeholder identity for Clone, which overwrites it through CopyFrom.
FileInputDevice::FileInputDevice() : InputDevice(0, "", kDeviceTypeCapture | kDeviceTypeFake | kDeviceTypeFile) {
    definition_.name = "UNNAMED";
    definition_.path = "NOFILE";
    definition_.playCount = -1;
    definition_.guid = MakeFakeDeviceGuid("IFIL", definition_.name);
}

FileInputDevice::FileInputDevice(uint32_t id, const FileInputDeviceDef& definition)
    : InputDevice(id, definition.name, kDeviceTypeCapture | kDeviceTypeFake | kDeviceTypeFile),
      definition_(definition) {
    guid_ = definition.guid;
    FakeLog(DEBUG, kFileInputTag, "New file input device template created using file: %s",
            LogText(definition_.path).c_str());
}

FileInputDevice::~FileInputDevice() { CloseFile(); }

void FileInputDevice::CloseFile() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

int32_t FileInputDevice::ReadAuHeader(FILE* file, const FileInputDeviceDef& definition) {
    const char* path = definition.path.c_str();
    uint8_t bytes[AuHeader::kSize];
    // The header is read as one item of 24 bytes, so a file shorter than a header reads 0 items.
    const size_t items = std::fread(bytes, sizeof bytes, 1, file);
    if (items != 1) {
        FakeLog(ERROR, kFileInputTag, "Error reading AU file header. File: %s, result: %d, eof: %d, error: %d",
                LogText(path).c_str(), int(items), std::feof(file) ? 1 : 0, std::ferror(file) ? 1 : 0);
        return kDeviceAuHeaderMissing;
    }
    const AuHeader header = AuHeader::Decode(bytes);
    if (!header.HasMagic()) {
        FakeLog(ERROR, kFileInputTag, "Error reading AU file header. Invalid magic: %s expected: .snd File: %s",
                header.MagicText().c_str(), LogText(path).c_str());
        return kDeviceAuHeaderMissing;
    }
    // The offset must cover the 24 header bytes. Any bytes between the header and the offset are
    // skipped as annotation.
    if (header.dataOffset <= 23) {
        FakeLog(ERROR, kFileInputTag, "Error reading AU file header. Data offset: %d, expected value >= 24 File: %s",
                int32_t(header.dataOffset), LogText(path).c_str());
        return kDeviceAuHeaderMissing;
    }
    if (header.encoding != AuHeader::kEncodingFloat32) {
        FakeLog(ERROR, kFileInputTag,
                "Error reading AU file header. Invalid data_encoding: %d expected: 6 (IEEE 32 bit float) File: %s",
                int32_t(header.encoding), LogText(path).c_str());
        return kDeviceAuEncodingUnsupported;
    }
    if (header.sampleRate != 16000) {
        FakeLog(ERROR, kFileInputTag,
                "Error reading AU file header. Invalid data_sample_rate: %d expected: %d File: %s",
                int32_t(header.sampleRate), 16000, LogText(path).c_str());
        return kDeviceAuRateUnsupported;
    }
    if (header.channels != 1) {
        FakeLog(ERROR, kFileInputTag, "Error reading AU file header. Invalid data_channels: %d expected: %d File: %s",
                int32_t(header.channels), 1, LogText(path).c_str());
        return kDeviceAuChannelsUnsupported;
    }
    // A data offset past the end of the file would seek successfully and then read nothing for ever.
    struct stat status {};
    // A failed fstat counts as beyond the end. On success the file is left at the first sample.
    const bool beyondEnd = fstat(fileno(file), &status) != 0 || uint64_t(status.st_size) < header.dataOffset;
    if (beyondEnd || std::fseek(file, long(header.dataOffset), SEEK_SET) != 0) {
        FakeLog(ERROR, kFileInputTag,
                "Error reading AU file header. failed to seek to the start of the data segment. File: %s",
                LogText(path).c_str());
        return kDeviceAuHeaderMissing;
    }
    return kDeviceOk;
}

int32_t FileInputDevice::Validate(const FileInputDeviceDef& definition) {
    FakeDeviceManager* manager = GetFakeDeviceManager();
    // A file named by a file output definition is refused before it is opened.
    if (manager && manager->FindFileOutputDef(definition.path)) {
        FakeLog(DEBUG, kFileInputTag, "Validation failed an output device already exists using that file: %s",
                LogText(definition.path).c_str());
        return kDeviceFileInUse;
    }
    FILE* file = OpenForReading(definition.path);
    if (!file) {
        FakeLog(DEBUG, kFileInputTag, "Validation failed. Unable to open file for reading. File: %s",
                LogText(definition.path).c_str());
        return kDeviceFileOpenFailed;
    }
    // Validation uses its own handle and closes it whatever the header result.
    const int32_t result = ReadAuHeader(file, definition);
    std::fclose(file);
    return result;
}

bool FileInputDevice::DefinitionGone(const char* operation) {
    return FakeDefinitionGone(true, guid_, kFileInputTag, operation, "File", definition_.path);
}

int32_t FileInputDevice::Init(CaptureLane* lane, uint32_t subDevice) {
    if (DefinitionGone("Init")) return kDeviceRemoved;
    // Any handle from an earlier Init is closed first, so reading starts again at the data.
    CloseFile();
    file_ = OpenForReading(definition_.path);
    if (!file_) {
        FakeLog(ERROR, kFileInputTag, "Unable to open file for reading. File: %s", LogText(definition_.path).c_str());
        return kDeviceFileOpenFailed;
    }
    const int32_t result = ReadAuHeader(file_, definition_);
    if (result != kDeviceOk) {
        CloseFile();
        return result;
    }
    InputDevice::Init(lane, subDevice);
    // Init leaves the device not running until StartRec.
    running_ = 0;
    pacing_.SetFormat(1);
    return kDeviceOk;
}

void FileInputDevice::CopyFrom(const InputDevice& other) {
    InputDevice::CopyFrom(other);
    if (!CopyFakeDefinition<FileInputDevice>(other, kFileInputKind, kFileInputTag, &definition_)) return;
    running_ = 0;
    // For example, a play count of 2 becomes 3, and each end of file takes one, so the file is
    // read through three times. A negative count is never decremented and repeats without end.
    // When the definition copy fails, the early return leaves the count and the file as they were.
    remainingPlays_ = definition_.playCount >= 0 ? definition_.playCount + 1 : definition_.playCount;
    CloseFile();
}

InputDevice* FileInputDevice::Clone() {
    auto* copy = new FileInputDevice();
    copy->CopyFrom(*this);
    return copy;
}

int32_t FileInputDevice::StartRec() {
    if (DefinitionGone("StartRec")) return kDeviceRemoved;
    pacing_.Start();
    running_ = 1;
    return kDeviceOk;
}

int32_t FileInputDevice::HandleEof() {
    const char* path = definition_.path.c_str();
    FakeLog(DEBUG, kFileInputTag, "Handle EOF or error. File: %s", LogText(path).c_str());
    // With no plays left nothing is reopened and the result is success.
    if (remainingPlays_ == 0) return kDeviceOk;
    if (file_ && std::feof(file_)) {
        FakeLog(DEBUG, kFileInputTag, "EOF reading file. File: %s. remaining_play_count: %d", LogText(path).c_str(),
                remainingPlays_);
        // The end-of-file flag is cleared so that the reads after rewinding are not reported as
        // ended.
        std::clearerr(file_);
        if (remainingPlays_ > 0) remainingPlays_ -= 1;
        if (remainingPlays_ == 0) {
            CloseFile();
            return kDeviceOk;
        }
        // The header read below runs after the rewind and seeks past the header to the data again.
        if (std::fseek(file_, 0, SEEK_SET) != 0) {
            CloseFile();
            FakeLog(ERROR, kFileInputTag, "Error seeking to start of file. File: %s", LogText(path).c_str());
            return kDeviceFileOperationFailed;
        }
    } else if (file_ && std::ferror(file_)) {
        CloseFile();
        FakeLog(ERROR, kFileInputTag, "Error reading from file. File: %s", LogText(path).c_str());
    }
    // The file has no handle here after a read error, or when RecTick calls after an earlier
    // reopen or header read failed.
    if (!file_) {
        file_ = OpenForReading(definition_.path);
        if (!file_) {
            FakeLog(ERROR, kFileInputTag, "Unable to open file for reading. File: %s", LogText(path).c_str());
            return kDeviceFileOpenFailed;
        }
    }
    // Whichever path led here, the header is read again so that the position is at the data. A bad
    // header closes the file, and the next RecTick tries again while plays remain.
    const int32_t result = ReadAuHeader(file_, definition_);
    if (result != kDeviceOk) CloseFile();
    return result;
}

bool FileInputDevice::ProduceBlock(int32_t* result) {
    const uint32_t samples = format_.samples_per_packet;
    // The block is zero-initialised, so samples missing after a short read arrive as silence. With
    // 320 samples per packet and 100 left in the file, the lane gets 100 samples and 220 zeros.
    std::unique_ptr<float[]> block(new float[samples]());
    std::unique_ptr<uint8_t[]> raw(new uint8_t[samples * 4]);
    const size_t items = file_ ? std::fread(raw.get(), 4, samples, file_) : 0;
    for (size_t i = 0; i < items; ++i) {
        // Each sample's bytes are put back in big-endian order, and the bit pattern is copied into
        // the float.
        const uint32_t bits = ReadBigEndian32(raw.get() + 4 * i);
        std::memcpy(&block[i], &bits, 4);
    }
    // The whole block goes to the lane even when the read was short.
    if (lane_) lane_->ProcessCapturedData(samples, std::move(block));
    if (items < samples) {
        *result = HandleEof();
        return false;
    }
    return true;
}

int32_t FileInputDevice::RecTick() {
    if (DefinitionGone("RecTick")) {
        // Pacing is suspended while the definition is gone.
        pacing_.Suspend();
        return kDeviceRemoved;
    }
    if (!running_) return kDeviceOk;
    // A closed file with plays left is reopened before pacing. With no plays left, the tick does
    // nothing.
    if (!file_) {
        if (remainingPlays_ == 0) return kDeviceOk;
        const int32_t result = HandleEof();
        if (result != kDeviceOk) return result;
    }
    const ByteResTime now = pacing_.FilterSkew(kFileInputTag, "File", definition_.path);
    // The skew-filtered time goes to PaceInput along with ProduceBlock, which PaceInput calls to
    // read blocks. A false return from ProduceBlock carries HandleEof's result back out.
    return pacing_.PaceInput(now, kFileInputTag, definition_.path, [this](int32_t* result) { return ProduceBlock(result); });
}
