// The client engine's state dumps: the files it keeps for the game, the log it saves to disk, and the
// system-information block both carry.
#include "engine/dump_folder.h"
#include "engine/ice_client_common.h"
#include "engine/wend_engine.h"
#include "foundation/log_text.h"
#include "foundation/logger.h"
#include "foundation/memory_file.h"

namespace WendClientPrivate {

// Starts from the engine's own state dump, adds the System Info block (virtual, so a subclass's
// lines come too), then the recent log lines indented by a tab; when the engine gives no file,
// neither the block nor the log is written anywhere.
std::unique_ptr<MemoryFile> ICEClientCommon::MakeDumpText() {
    std::unique_ptr<MemoryFile> file = engine_->DumpState();
    if (!file) return nullptr;
    SystemInfo(file.get());
    file->Printf("\nICEClient log:\n");
    logger_->DumpRecentLines(*file, "\t");
    return file;
}

// Each call drops the previous files first, so the count covers only this dump; for example, a
// text file plus two audio logs answers 3, and no text file with two audio logs answers 2.
int32_t ICEClientCommon::CreateStateDump(bool withAudioLogs) {
    ScopedLock hold(&lock_);
    if (NotStarted("CreateStateDump called before start successfully completed\n")) return 0;
    // ClearStateDump takes the client lock again on this thread, which the re-entrant lock allows.
    ClearStateDump();
    if (std::unique_ptr<MemoryFile> file = MakeDumpText()) dumpFiles_.push_back(std::move(file));
    if (withAudioLogs) engine_->CollectAudioLogs(dumpFiles_);
    return static_cast<int32_t>(dumpFiles_.size());
}

ICEError ICEClientCommon::GetStateDumpFile(uint32_t index, const char** name, const char** data, int32_t* size) {
    ScopedLock hold(&lock_);
    if (NotStarted("GetStateDumpFile called before start successfully completed\n")) return ICE_NOT_STARTED;
    // The index is checked before the output pointers, so an out-of-range index answers
    // ICE_INVALID_PARAMETER even when the pointers are null.
    if (index >= dumpFiles_.size()) return ICE_INVALID_PARAMETER;
    if (!name || !data || !size) return ICE_NULL_PARAMETER;
    MemoryFile& file = *dumpFiles_[index];
    *name = file.GetName();
    *data = reinterpret_cast<const char*>(file.GetData());
    *size = static_cast<int32_t>(file.GetSize());
    return ICE_NO_ERROR;
}

void ICEClientCommon::ClearStateDump() {
    ScopedLock hold(&lock_);
    // Only a warning: the files are cleared whether or not the client has started.
    NotStarted("ClearStateDump called before start successfully completed\n");
    dumpFiles_.clear();
}

// Needs no start and leaves the kept dump files alone; the audio logs go into a local list that is
// dropped on return.
ICEError ICEClientCommon::GetLog() {
    ScopedLock hold(&lock_);
    constexpr const char* kTag = "ICEClientCommon::GetLog";
    const std::string path = DumpFolder();
    DumpFolderWriter folder(path);
    if (!folder.IsOpen()) {
        logger_->Error(kTag, "Cannot save into the dump folder %s: %s\n", LogText(path).c_str(),
                       LogText(folder.Error()).c_str());
        return ICE_FILE_OP_FAILED;
    }
    if (folder.Tightened()) {
        logger_->Warning(kTag, "The dump folder %s was open to others; now 0700\n", LogText(path).c_str());
    }
    // One failed save does not stop the rest: each failure gets its own ERROR line and the
    // remaining files are still tried.
    bool saved = true;
    auto save = [&](MemoryFile& file) {
        if (folder.Save(file)) return;
        saved = false;
        logger_->Error(kTag, "Failed to save %s in %s: %s\n", DumpFileName(file.GetName()).c_str(),
                       LogText(path).c_str(), LogText(folder.Error()).c_str());
    };
    if (std::unique_ptr<MemoryFile> file = MakeDumpText()) save(*file);
    std::vector<std::unique_ptr<MemoryFile>> audioLogs;
    engine_->CollectAudioLogs(audioLogs);
    for (auto& file : audioLogs) save(*file);
    // Unlike the plain save to disk, a file that could not be saved is reported.
    return saved ? ICE_NO_ERROR : ICE_FILE_OP_FAILED;
}

void ICEClientCommon::SystemInfo(FileIO* file) {
    // Taken even when MakeDumpText already holds the lock, since the lock is re-entrant.
    ScopedLock hold(&lock_);
    if (!file) return;
    file->Printf("\nSystem Info:\n");
    file->Printf("\tSpatial output path: device %u in output lane %u\n", paths_[0].deviceIndex, paths_[0].laneId);
    file->Printf("\tWalkie Talkie output path: device %u in output lane %u\n", paths_[1].deviceIndex,
                 paths_[1].laneId);
    file->Printf("\tInput path: device %u in input lane %u\n", inputDeviceIndex_, inputLaneId_.load());
    if (voiceFont_ == kCustomVoiceFont) {
        file->Printf("\tVoice Font Custom: pitch %f, timbre %f\n", static_cast<double>(customPitch_),
                     static_cast<double>(customTimbre_));
    } else {
        file->Printf("\tVoice Font: %u\n", static_cast<unsigned>(voiceFont_));
    }
    // Only the icon's size is written, never its bytes.
    file->Printf("\tGame icon size: %u\n", static_cast<unsigned>(gameIcon_.size()));
    file->Printf("\tGame name short: %s\n", LogText(gameNameShort_).c_str());
    file->Printf("\tGame name full: %s\n", LogText(gameNameFull_).c_str());
    file->Printf("\n");
}

}  // namespace WendClientPrivate
