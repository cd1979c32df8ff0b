// The client engine's settings: per-path volume, room mode and mute, talk targets, voice font, server and
// identity, rotation, codecs, logging, statistics, audio tests, capsules, game icon and audio logging.
#include "codec/codec_manager.h"
#include "engine/engine_result.h"
#include "engine/ice_client_common.h"
#include "engine/wend_engine.h"
#include "foundation/ipv4_address.h"
#include "foundation/logger.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace WendClientPrivate {

namespace {

constexpr float kMinVoiceFactor = 0.5f;
constexpr float kMaxVoiceFactor = 2.0f;

// NaN fails both comparisons, so it is refused too.
bool IsVoiceFactor(float value) { return value >= kMinVoiceFactor && value <= kMaxVoiceFactor; }

// True only for -32768 to 32767, so a yaw of 40000 is reported as out of bound instead of wrapping
// into range through the narrowing cast in SetRotation_npr.
bool FitsInt16(int32_t value) {
    return value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max();
}

// A test that acts on one output path: 0 for bit 2, else 1 for bit 4, else -1.
int OnePath(PathFlags paths) {
    // Spatial wins when both bits are set, so callers that must refuse a request naming both paths
    // test for that case themselves, before or beside this call.
    if (paths & PATH_SPATIAL) return 0;
    if (paths & PATH_WALKIE_TALKIE) return 1;
    return -1;
}

}  // namespace

// --- Per-path settings ---

ICEError ICEClientCommon::SetVolume(PathFlags paths, float gain) {
    // Only a mask of exactly the input bit is refused; a mask holding input together with an
    // output bit goes on and sets just the output paths it names.
    if (paths == PATH_INPUT) return ICE_INVALID_PATH;
    ScopedLock hold(&lock_);
    if (NotStarted("SetVolume called before start successfully completed\n")) return ICE_NOT_STARTED;
    // Each named path's stored gain is updated even when its engine call fails, so
    // ApplyOutputPaths puts it back on the next lane that path gets; the caller sees the first
    // failure, and the second path is still tried after it.
    EngineResult first = ENGINE_OK;
    for (int p = 0; p < 2; ++p) {
        if (!(paths & (p == 0 ? PATH_SPATIAL : PATH_WALKIE_TALKIE))) continue;
        paths_[p].gain = gain;
        const EngineResult r = engine_->SetVolume(paths_[p].laneId, gain);
        if (r != ENGINE_OK) {
            logger_->Warning("ICEClientCommon::SetVolume", "wend_engine->SetVolume returned %d\n", r);
            if (first == ENGINE_OK) first = r;
        }
    }
    return EngineResultToICEError(first);
}

// Room modes are 0 to 2. Unlike SetVolume, a failure on the spatial path stops here: the
// walkie-talkie path is then neither stored nor sent, and keeps its old room mode.
ICEError ICEClientCommon::SetRoomMode(PathFlags paths, int32_t roomMode) {
    if (paths == PATH_INPUT) return ICE_INVALID_PATH;
    ScopedLock hold(&lock_);
    if (NotStarted("SetRoomMode called before start successfully completed\n")) return ICE_NOT_STARTED;
    if (roomMode < 0 || roomMode > 2) return ICE_INVALID_PARAMETER;
    EngineResult r = ENGINE_OK;
    if (paths & PATH_SPATIAL) {
        paths_[0].roomMode = roomMode;
        r = engine_->SetRoomMode(paths_[0].laneId, static_cast<uint32_t>(roomMode));
    }
    if (r == ENGINE_OK && (paths & PATH_WALKIE_TALKIE)) {
        paths_[1].roomMode = roomMode;
        r = engine_->SetRoomMode(paths_[1].laneId, static_cast<uint32_t>(roomMode));
    }
    return EngineResultToICEError(r);
}

ICEError ICEClientCommon::Mute(bool mute) {
    ScopedLock hold(&lock_);
    if (NotStarted("Mute called before start successfully completed\n")) return ICE_NOT_STARTED;
    // Both output paths are muted or unmuted whatever mask the caller has, and each path keeps the
    // flag so ApplyOutputPaths restores it on a new lane; when both calls fail the spatial path's
    // result is the one returned.
    EngineResult results[2] = {ENGINE_OK, ENGINE_OK};
    for (int p = 0; p < 2; ++p) {
        paths_[p].muted = mute;
        results[p] = engine_->SetMute(paths_[p].laneId, mute);
        if (results[p] != ENGINE_OK) {
            logger_->Warning("ICEClientCommon::Mute", "wend_engine->Mute returned %d\n", results[p]);
        }
    }
    const EngineResult r = results[0] != ENGINE_OK ? results[0] : results[1];
    return EngineResultToICEError(r);
}

ICEError ICEClientCommon::MuteMic(bool mute) {
    ScopedLock hold(&lock_);
    if (NotStarted("MuteMic called before start successfully completed\n")) return ICE_NOT_STARTED;
    // Stored before the engine call, so BindInputLane applies it to the next input lane even when
    // this call fails.
    micMuted_ = mute;
    const EngineResult r = engine_->SetPauseSendAudio(inputLaneId_, mute);
    if (r != ENGINE_OK) logger_->Warning("ICEClientCommon::MuteMic", "wend_engine->MuteMic returned %d\n", r);
    return EngineResultToICEError(r);
}

ICEError ICEClientCommon::SetEchoSupression(bool on) {
    engine_->SetEchoSuppression(inputLaneId_, on);
    return ICE_NO_ERROR;
}

// --- Talk targets and voice font ---

ICEError ICEClientCommon::TalkInto(bool add, uint8_t target) {
    ScopedLock hold(&lock_);
    if (NotStarted("TalkInto called before start successfully completed\n")) return ICE_NOT_STARTED;
    // Adding a target that is already there, or removing one that is not, returns at once with no
    // engine call. Otherwise the whole set is sent, and BindInputLane sends it again after each
    // input device change.
    const bool present = talkTargets_.count(target) != 0;
    if (add == present) return ICE_NO_ERROR;
    if (add) {
        talkTargets_.insert(target);
    } else {
        talkTargets_.erase(target);
    }
    const EngineResult r = engine_->SetTalkTargets(talkTargets_);
    if (r != ENGINE_OK) logger_->Warning("ICEClientCommon::TalkInto", "wend_engine->SetTalkingSet returned %d\n", r);
    return EngineResultToICEError(r);
}

ICEError ICEClientCommon::OnlyTalkInto(const uint8_t* targets, uint16_t count) {
    ScopedLock hold(&lock_);
    if (NotStarted("OnlyTalkInto called before start successfully completed\n")) return ICE_NOT_STARTED;
    // The set is replaced as a whole; a null array or a zero count leaves it empty, which is still
    // sent to the engine.
    talkTargets_.clear();
    if (targets && count != 0) talkTargets_.insert(targets, targets + count);
    const EngineResult r = engine_->SetTalkTargets(talkTargets_);
    if (r != ENGINE_OK) {
        logger_->Warning("ICEClientCommon::OnlyTalkInto", "wend_engine->SetTalkingSet returned %d\n", r);
    }
    return EngineResultToICEError(r);
}

ICEError ICEClientCommon::SetVoiceFont(int32_t preset) {
    ScopedLock hold(&lock_);
    if (NotStarted("SetVoiceFont called before start successfully completed")) return ICE_NOT_STARTED;
    // Presets 0 to 3 only. voiceFont_ changes only after the engine accepts, so a refused preset
    // leaves the previous font as the one BindInputLane applies to a new input lane.
    if (preset < 0 || preset > 3) return ICE_INVALID_PARAMETER;
    if (!engine_->SetVoiceFont(static_cast<uint32_t>(preset))) return ICE_INVALID_PARAMETER;
    voiceFont_ = preset;
    return ICE_NO_ERROR;
}

ICEError ICEClientCommon::SetCustomVoiceFont(float pitch, float timbre) {
    ScopedLock hold(&lock_);
    if (NotStarted("SetCustomVoiceFont called before start successfully completed")) return ICE_NOT_STARTED;
    if (!IsVoiceFactor(pitch) || !IsVoiceFactor(timbre)) {
        logger_->Error("ICEClientCommon::SetCustomVoiceFont", "Invalid voice font config in SetCustomVoiceFont: %.2f, %.2f",
                       static_cast<double>(pitch), static_cast<double>(timbre));
        return ICE_INVALID_PARAMETER;
    }
    // Pitch and timbre are stored only once the engine accepts them; voiceFont_ set to
    // kCustomVoiceFont makes BindInputLane reapply this pair instead of a preset.
    if (!engine_->SetCustomVoiceFont(pitch, timbre)) return ICE_INVALID_PARAMETER;
    voiceFont_ = kCustomVoiceFont;
    customPitch_ = pitch;
    customTimbre_ = timbre;
    logger_->Info("ICEClientCommon::SetCustomVoiceFont", "Voice font config set to: %.2f, %.2f",
                  static_cast<double>(pitch), static_cast<double>(timbre));
    return ICE_NO_ERROR;
}

// --- Server, identity, position ---

ICEError ICEClientCommon::SetServer(const char* address, uint16_t port) {
    ScopedLock hold(&lock_);
    if (!address) return ICE_NULL_PARAMETER;
    // While the engine reports that it is encapsulating, the server cannot be set and
    // ICE_CALLBACK_ALREADY_SET comes back, the same answer SetCapsuleCallback gives in that state.
    if (engine_->IsEncapsulating()) return ICE_CALLBACK_ALREADY_SET;
    const IPv4Address parsed(address);
    const bool allZero = parsed.ToU32() == 0;
    const bool allOnes = parsed.ToU32() == 0xFFFFFFFFu;
    if (allZero || allOnes) {
        logger_->Warning("ICEClientCommon::SetServer", "SetServer called with invalid IP address\n");
        return ICE_INVALID_PARAMETER;
    }
    return EngineResultToICEError(engine_->SetServer(parsed, port));
}

ICEError ICEClientCommon::SetName(const char* name) {
    if (!name) return ICE_NULL_PARAMETER;
    engine_->SetName(name);
    return ICE_NO_ERROR;
}

// Each check only logs and returns, so the engine keeps its previous ids when any of them fails.
ICEError ICEClientCommon::SetID(uint64_t wendPlayerId, uint16_t wendGameId) {
    constexpr const char* tag = "ICEClientCommon::SetID";
    if (wendPlayerId == 0xFFFFFFFFFFFFFFFFull) {
        logger_->Error(tag, "SetID failed: 0xFFFFFFFFFFFFFFFF is not a valid player id\n");
        return ICE_INVALID_PARAMETER;
    }
    if (wendGameId == 0xFFFF) {
        logger_->Error(tag, "SetID failed: 0xFFFF is not a valid game id\n");
        return ICE_INVALID_PARAMETER;
    }
    // With a nonzero game id the player id must fit in 48 bits: player 0x1000000000000 with game 5
    // is refused, while the same player with game 0 passes.
    if (wendGameId != 0 && wendPlayerId > 0x0000FFFFFFFFFFFFull) {
        logger_->Error(tag, "SetPlayerID failed: id > 0x0000FFFFFFFFFFFF not compatible with multigame\n");
        return ICE_INVALID_PARAMETER;
    }
    engine_->SetID(wendPlayerId, wendGameId);
    return ICE_NO_ERROR;
}

// Yaw only; pitch and roll go to the engine as zero.
ICEError ICEClientCommon::SetRotation(int32_t yaw) { return SetRotation_npr(yaw, 0, 0); }

ICEError ICEClientCommon::SetRotation_npr(int32_t yaw, int32_t pitch, int32_t roll) {
    if (NotStarted("SetRotation called before start successfully completed\n")) return ICE_NOT_STARTED;
    // The engine takes 16-bit angles: a wider value must not wrap into range.
    if (!FitsInt16(yaw) || !FitsInt16(pitch) || !FitsInt16(roll)) return ICE_ROTATION_OUT_OF_BOUND;
    const EngineResult r = engine_->SetRotation(static_cast<int16_t>(yaw), static_cast<int16_t>(pitch),
                                                static_cast<int16_t>(roll));
    // Any engine failure is reported as out of bound, not as the engine's own result.
    return r != ENGINE_OK ? ICE_ROTATION_OUT_OF_BOUND : ICE_NO_ERROR;
}

// --- Codecs and logging ---

const uint8_t* ICEClientCommon::GetCodecs() {
    ScopedLock hold(&lock_);
    // The list is rebuilt on each call, and the returned pointer points into codecs_, so its
    // contents change at the next call; the trailing 0 marks the end of the ids.
    codecs_.clear();
    for (const auto& [id, name] : CodecManager::Instance()->ListCodecs()) codecs_.push_back(static_cast<uint8_t>(id));
    codecs_.push_back(0);
    return codecs_.data();
}

ICEError ICEClientCommon::SetCodec(int32_t codecId) {
    ScopedLock hold(&lock_);
    // Ids are bytes: a wider value names no codec.
    const std::string name = codecId >= 0 && codecId <= 255
                                 ? CodecManager::Instance()->GetName(static_cast<CodecId>(codecId))
                                 : std::string();
    // An empty name, whether from an id outside a byte or from the codec manager, means no such
    // codec.
    if (name.empty()) {
        logger_->Critical("ICEClientCommon::SetCodec", "Codec not found\n");
        return ICE_INVALID_PARAMETER;
    }
    return EngineResultToICEError(engine_->setCodec(static_cast<uint8_t>(codecId)));
}

ICEError ICEClientCommon::SetLoggingCallback(ICELogFunction callback, void* user) {
    // A null callback is accepted and changes nothing; a false from the logger comes back as
    // ICE_CALLBACK_ALREADY_SET.
    if (!callback) return ICE_NO_ERROR;
    return logger_->SetCallback(callback, user) ? ICE_NO_ERROR : ICE_CALLBACK_ALREADY_SET;
}

ICEError ICEClientCommon::SetLoggingLevel(int32_t level) {
    // 0 selects critical, 1 error and 2 warning; any other value, negatives included, selects
    // DEBUG.
    switch (level) {
        case 0:
            logger_->SetLevel(CRITICAL);
            break;
        case 1:
            logger_->SetLevel(ERROR);
            break;
        case 2:
            logger_->SetLevel(WARNING);
            break;
        default:
            logger_->SetLevel(DEBUG);
            break;
    }
    return ICE_NO_ERROR;
}

// Takes no lock and always reports success.
ICEError ICEClientCommon::SetLoggingSize(int32_t lines) {
    logger_->SetLogSize(static_cast<uint32_t>(lines));
    return ICE_NO_ERROR;
}

// --- Statistics and events ---

ICEStats ICEClientCommon::GetStats() {
    ICEStats out;
    // Before start the default-constructed stats come back, with no error code to tell the caller.
    if (NotStarted("GetStats called before start successfully completed\n")) return out;
    EngineStats stats;
    engine_->GetStats(stats);
    out.ping = static_cast<uint32_t>(stats.ping);
    out.bytes_in = static_cast<uint32_t>(stats.netin);
    out.bytes_out = static_cast<uint32_t>(stats.netout);
    out.local_port = stats.local_port;
    // At most size minus one characters are copied, so a longer server name is cut and the last
    // byte of the field is left as it was in out.
    std::strncpy(out.game_server_name, stats.gs_name.c_str(), sizeof out.game_server_name - 1);
    std::strncpy(out.audio_server_name, stats.as_name.c_str(), sizeof out.audio_server_name - 1);
    out.own_level = stats.own_level;
    out.running = engine_->IsRunning() ? 1 : 0;
    out.reserved = 0;
    out.loud = stats.loud;
    out.capture_level = stats.capture_level;
    // At most 8 output levels are copied; output_level_count tells the caller how many entries of
    // output_levels are filled.
    out.output_level_count = std::min<uint32_t>(stats.output_level_count, 8);
    for (uint32_t i = 0; i < out.output_level_count; ++i) out.output_levels[i] = stats.output_levels[i];
    return out;
}

ICEError ICEClientCommon::GetTalkingFlags(uint64_t* playerIds, uint8_t* flags, uint32_t* count) {
    if (!count) return ICE_NULL_PARAMETER;
    std::vector<uint64_t> ids;
    std::vector<uint8_t> levels;
    engine_->GetTalkingFlags(ids, levels);
    // *count is in and out: on entry the room in both arrays, on return the number of talking
    // players. With room for 4 and 6 talking, *count becomes 6 and ICE_DATA_TOO_BIG returns with
    // nothing copied, so the caller can size its arrays and call again; null arrays with *count 0
    // give ICE_DATA_TOO_BIG if anyone talks and ICE_NULL_PARAMETER otherwise.
    const uint32_t n = static_cast<uint32_t>(ids.size());
    const uint32_t capacity = *count;
    *count = n;
    if (capacity < n) return ICE_DATA_TOO_BIG;
    if (!playerIds || !flags) return ICE_NULL_PARAMETER;
    std::copy(ids.begin(), ids.end(), playerIds);
    std::copy(levels.begin(), levels.end(), flags);
    return ICE_NO_ERROR;
}

ICEError ICEClientCommon::DoCallbacks() {
    engine_->DoCallbacks();
    return ICE_NO_ERROR;
}

ICEError ICEClientCommon::GetEventHandle(platform::NativeHandle* out) {
    if (!out) return ICE_NULL_PARAMETER;
    engine_->GetEventHandle(out);
    return ICE_NO_ERROR;
}

// --- Audio tests ---

ICEError ICEClientCommon::StartSpkTest(int32_t testType, PathFlags paths, ICECompletionFunction completion,
                                       void* user) {
    // Input, or both output paths at once, is refused before the lock is taken; a speaker test
    // plays on exactly one output path.
    if ((paths & PATH_INPUT) || paths == (PATH_SPATIAL | PATH_WALKIE_TALKIE)) return ICE_INVALID_PATH;
    ScopedLock hold(&lock_);
    if (NotStarted("StartSpkTest called before start successfully completed\n")) return ICE_NOT_STARTED;
    const int path = OnePath(paths);
    if (path < 0) return ICE_INVALID_PATH;
    if (engine_->IsPaused()) return ICE_PAUSED;
    // A path without a lane has no device to play on: a test there would never play or end.
    if (paths_[path].laneId == 0) return ICE_INVALID_DEVICE;
    // testPath_ is what MoveOutputPaths reads to carry a running test over to the path's new lane;
    // it is set before the engine call, so also when the test then fails to start.
    testPath_ = path;
    return engine_->StartSpeakerTest(paths_[path].laneId, testType, completion, user) ? ICE_NO_ERROR
                                                                                        : ICE_AUDIO_TEST_FAILED;
}

ICEError ICEClientCommon::StopTestOutput() {
    ScopedLock hold(&lock_);
    if (NotStarted("StopTestOutput called before start successfully completed\n")) return ICE_NOT_STARTED;
    engine_->StopSpeakerTest(0, ICE_AUDIO_TEST_INTERRUPTED);
    return ICE_NO_ERROR;
}

ICEError ICEClientCommon::StartMicTestPhase1() {
    ScopedLock hold(&lock_);
    if (NotStarted("StartMicTestPhase1 called before start successfully completed\n")) return ICE_NOT_STARTED;
    if (engine_->IsPaused()) return ICE_PAUSED;
    // Recording needs an input lane: none exists before a device is set, or after SetInputDevice
    // could neither open the new device nor reopen the old one.
    if (inputLaneId_ == 0) return ICE_INVALID_DEVICE;
    return engine_->StartMicTestRecord(inputLaneId_) ? ICE_NO_ERROR : ICE_AUDIO_TEST_FAILED;
}

ICEError ICEClientCommon::StartMicTestPhase2(int32_t serverEcho, PathFlags paths, ICECompletionFunction completion,
                                             void* user) {
    ScopedLock hold(&lock_);
    if (NotStarted("StartMicTestPhase2 called before start successfully completed\n")) return ICE_NOT_STARTED;
    const int path = OnePath(paths);
    if ((paths & PATH_INPUT) || paths == (PATH_SPATIAL | PATH_WALKIE_TALKIE) || path < 0) {
        // A bad path also ends phase 1, with ICE_INVALID_PATH as the reason, whereas a missing
        // lane below returns without touching it.
        engine_->StopMicTest(inputLaneId_, ICE_INVALID_PATH);
        return ICE_INVALID_PATH;
    }
    // Nothing to play from or on: refused before anything changes, phase 1 goes on.
    if (inputLaneId_ == 0 || paths_[path].laneId == 0) return ICE_INVALID_DEVICE;
    // As in StartSpkTest, this lets a later device change on this path carry the playback over to
    // its new lane.
    testPath_ = path;
    return EngineResultToICEError(
        engine_->StartMicTestPlay(inputLaneId_, paths_[path].laneId, serverEcho, completion, user));
}

ICEError ICEClientCommon::StopMicTest() {
    ScopedLock hold(&lock_);
    if (NotStarted("StopMicTest called before start successfully completed\n")) return ICE_NOT_STARTED;
    // Stops whichever phase is running on the current input lane; the call reports success
    // whatever the engine does.
    engine_->StopMicTest(inputLaneId_, ICE_AUDIO_TEST_INTERRUPTED);
    return ICE_NO_ERROR;
}

// --- Capsules, game icon, audio logging ---

ICEError ICEClientCommon::SetCapsuleCallback(CapsuleFunction send, void* user) {
    ScopedLock hold(&lock_);
    // While encapsulation is already on, a second capsule callback is refused.
    if (engine_->IsEncapsulating()) return ICE_CALLBACK_ALREADY_SET;
    return EngineResultToICEError(engine_->SetCapsuleCallback(send, user));
}

ICEError ICEClientCommon::ReceiveCapsule(const void* packet, int32_t length) {
    // The null check comes before the started check, so a null packet gives ICE_NULL_PARAMETER
    // even before start.
    if (!packet) return ICE_NULL_PARAMETER;
    if (NotStarted("ReceiveCapsule called before start successfully completed\n")) return ICE_NOT_STARTED;
    return EngineResultToICEError(engine_->ReceiveCapsule(packet, length));
}

ICEError ICEClientCommon::SetP2P(bool on) {
    engine_->SetPeerToPeer(on);
    return ICE_NO_ERROR;
}

ICEError ICEClientCommon::SetGameIcon(const void* data, uint32_t size) {
    ScopedLock hold(&lock_);
    // An oversized icon is refused and the old icon stays; null data or a zero size leaves the
    // icon empty.
    if (size > kMaxGameIconBytes) {
        logger_->Error("ICEClientCommon::SetGameIcon", "Attempt to set game icon failed, data to big: %u bytes\n", size);
        return ICE_DATA_TOO_BIG;
    }
    gameIcon_.clear();
    if (data && size != 0) gameIcon_.assign(static_cast<const char*>(data), size);
    return ICE_NO_ERROR;
}

ICEError ICEClientCommon::SetAudioLogging(bool on) {
    engine_->SetAudioLogging(on);
    return ICE_NO_ERROR;
}

}  // namespace WendClientPrivate
