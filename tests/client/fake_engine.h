/*
 * Stands in for the voice engine and its factory in client tests: a test sets public fields to
 * choose what each call answers, drives the client, then reads back what the client asked. Most
 * calls go through Record, which appends the name to `calls`, optionally "Name(arguments)" to
 * `detailed`, and returns the entry in `answers` or ICE_NO_ERROR. Audio tests complete in steps: a
 * start call keeps the completion, CompleteTest queues it and signals the event, and DoCallbacks
 * runs the queue. State dumps also need an order: CreateStateDump picks the files, then
 * GetStateDumpFile reads them by index.
 */
#pragma once
// A client engine and engine factory that record what the client asks of them.

#include "client/engine_factory.h"
#include "platform/event.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace clienttest {

class FakeEngine final : public ICEClient {
public:
    // Every call by name, in order.
    std::vector<std::string> calls;
    // A copy of the caller's config; its name pointers still point at the caller's strings, which
    // is why Configure copies both names into the strings below.
    ICEConfig configured;
    // "(null)" when the config's pointer was null, so a test can tell a missing name from an empty
    // one.
    std::string configuredShort;
    std::string configuredFull;
    // Returned by SetDevice; any other value leaves the device fields unchanged. The factory
    // copies nextSetDeviceResult into it at Create.
    ICEError setDeviceResult = ICE_NO_ERROR;
    // SetDevice throws after recording its name and before changing any field.
    bool setDeviceThrows = false;
    // A non-zero value is returned without writing the handle.
    ICEError eventHandleResult = ICE_NO_ERROR;
    // SetEchoSupression returns this and ignores `answers`; the flag is stored even when this is
    // an error.
    ICEError echoResult = ICE_NO_ERROR;
    int32_t codec = -1;
    bool echo = false;
    bool audioLogging = true;
    int32_t loggingLines = -1;
    int32_t loggingLevel = -1;
    // The input device last set successfully, that is with paths exactly PATH_INPUT.
    DeviceGUID device;
    int32_t subDevice = -1;
    // Manual reset: it stays signalled from CompleteTest until DoCallbacks resets it, however many
    // completions were queued.
    platform::Event event{platform::ResetMode::Manual};

    // Devices: what GetDevice answers, and what the output paths were last set to.
    DeviceInfo currentDevice;
    // Written only when GetDevice's caller passes a render type pointer.
    int32_t currentRenderType = 0;
    // The paths of every GetDevice call, refused ones included.
    std::vector<PathFlags> getDevicePaths;
    PathFlags lastSetPaths = 0;
    // Any paths other than exactly PATH_INPUT count as output, combined flags included.
    DeviceGUID outputDevice;
    int32_t outputSubDevice = -1;
    RenderType outputRenderType = -1;

    // Audio tests: the completion of the running test, and the completions queued for DoCallbacks.
    struct Completion {
        ICECompletionFunction function = nullptr;
        void* user = nullptr;
        int32_t code = 0;
    };
    // Set only by a start call that succeeded; a later successful start replaces it.
    std::optional<Completion> runningTest;
    std::deque<Completion> queued;
    // Completions run, summed over all DoCallbacks calls.
    int callbacksRun = 0;

    // Queues the running test's completion with the code and signals the engine's event, as the engine
    // does when a test ends.
    void CompleteTest(int32_t code) {
        // Requires a test started successfully and not yet completed.
        Completion completion = *runningTest;
        completion.code = code;
        // Cleared so that each started test is completed once.
        runningTest.reset();
        queued.push_back(completion);
        event.Set();
    }

    // Diagnostics (refusals, as for any call, through `answers`): the engine's dump files (audio logs only with
    // the flag), and which fetches fail.
    struct DumpFile {
        std::string name;
        std::string data;
        // Audio files are left out of a dump made without the audio flag.
        bool audio = false;
    };
    std::vector<DumpFile> dumpFiles;
    // Indexes into the current dump, not into dumpFiles, whose fetch answers ICE_FILE_OP_FAILED.
    std::set<uint32_t> failingDumpFiles;
    std::vector<bool> dumpRequests;
    // The paths of the last start call, stored even when `answers` refuses it.
    PathFlags testPaths = 0;

    // Ignores `answers` and always succeeds; only the name goes into `calls`.
    ICEError Configure(const ICEConfig* config, int32_t) override {
        calls.push_back("Configure");
        configured = *config;
        configuredShort = config->game_name_short != nullptr ? config->game_name_short : "(null)";
        configuredFull = config->game_name_full != nullptr ? config->game_name_full : "(null)";
        return ICE_NO_ERROR;
    }
    ICEError Start() override { return Record("Start"); }
    const uint8_t* GetCodecs() override { return nullptr; }
    ICEError SetCodec(int32_t id) override {
        codec = id;
        return Record("SetCodec", std::to_string(id));
    }
    ICEError SetLoggingCallback(ICELogFunction, void*) override { return Record("SetLoggingCallback"); }
    ICEError SetLoggingLevel(int32_t level) override {
        loggingLevel = level;
        return Record("SetLoggingLevel");
    }
    ICEError SetLoggingSize(int32_t lines) override {
        loggingLines = lines;
        return Record("SetLoggingSize");
    }
    // Ignores `answers`.
    ICEError DoCallbacks() override {
        calls.push_back("DoCallbacks");
        // The queue is swapped out first, so a completion that queues another one leaves it for
        // the next DoCallbacks instead of this loop.
        std::deque<Completion> batch;
        batch.swap(queued);
        // Reset before the callbacks run, so a completion queued by one of them signals the event
        // again.
        event.Reset();
        for (const Completion& completion : batch) {
            ++callbacksRun;
            completion.function(completion.code, completion.user);
        }
        return ICE_NO_ERROR;
    }
    ICEError GetEventHandle(platform::NativeHandle* out) override {
        calls.push_back("GetEventHandle");
        if (eventHandleResult != ICE_NO_ERROR) return eventHandleResult;
        *out = event.Handle();
        return ICE_NO_ERROR;
    }
    ICEError Pause(bool) override { return Record("Pause"); }
    // Not recorded in `calls`.
    ICEStats GetStats() override { return stats; }
    // As the engine: the players it hears, one flag byte each.
    ICEError GetTalkingFlags(uint64_t* ids, uint8_t* flags, uint32_t* count) override {
        calls.push_back("GetTalkingFlags");
        // A listed answer returns before `count` is read or written.
        if (const auto answer = answers.find("GetTalkingFlags"); answer != answers.end()) return answer->second;
        if (count == nullptr) return ICE_NULL_PARAMETER;
        const auto n = static_cast<uint32_t>(talkers.size());
        const bool roomy = *count >= n;
        *count = n;
        if (!roomy) return ICE_DATA_TOO_BIG;
        if (ids == nullptr || flags == nullptr) return ICE_NULL_PARAMETER;
        for (uint32_t i = 0; i < n; ++i) {
            ids[i] = talkers[i].first;
            flags[i] = talkers[i].second;
        }
        return ICE_NO_ERROR;
    }
    ICEError SetVolume(PathFlags paths, float gain) override {
        return Record("SetVolume", std::to_string(paths) + "," + std::to_string(gain));
    }
    ICEError SetServer(const char* address, uint16_t port) override {
        return Record("SetServer", std::string(address) + "," + std::to_string(port));
    }
    ICEError SetName(const char* name) override { return Record("SetName", name); }
    ICEError SetID(uint64_t player, uint16_t game) override {
        return Record("SetID", std::to_string(player) + "," + std::to_string(game));
    }
    ICEError SetRotation(int32_t) override { return Record("SetRotation"); }
    ICEError SetRotation_npr(int32_t yaw, int32_t pitch, int32_t roll) override {
        return Record("SetRotation_npr",
                      std::to_string(yaw) + "," + std::to_string(pitch) + "," + std::to_string(roll));
    }
    ICEError SetRoomMode(PathFlags, int32_t) override { return Record("SetRoomMode"); }
    ICEError SetVoiceFont(int32_t preset) override { return Record("SetVoiceFont", std::to_string(preset)); }
    ICEError SetCustomVoiceFont(float pitch, float timbre) override {
        return Record("SetCustomVoiceFont", std::to_string(pitch) + "," + std::to_string(timbre));
    }
    ICEError TalkInto(bool, uint8_t) override { return Record("TalkInto"); }
    ICEError OnlyTalkInto(const uint8_t* targets, uint16_t count) override {
        std::string list;
        // Targets 3 and 5 record "OnlyTalkInto(3,5)"; a count of 0 records "OnlyTalkInto()".
        for (uint16_t i = 0; i < count; ++i) list += (i != 0 ? "," : "") + std::to_string(targets[i]);
        return Record("OnlyTalkInto", list);
    }
    ICEError MuteMic(bool) override { return Record("MuteMic"); }
    ICEError Mute(bool mute) override { return Record("Mute", mute ? "true" : "false"); }
    // Ignores `answers`; setDeviceResult and setDeviceThrows decide the outcome.
    ICEError SetDevice(PathFlags paths, DeviceGUID guid, int32_t sub, RenderType type) override {
        calls.push_back("SetDevice");
        if (setDeviceThrows) throw std::runtime_error("device call failed");
        lastSetPaths = paths;
        if (paths == PATH_INPUT && setDeviceResult == ICE_NO_ERROR) {
            device = guid;
            subDevice = sub;
        }
        if (paths != PATH_INPUT && setDeviceResult == ICE_NO_ERROR) {
            outputDevice = guid;
            outputSubDevice = sub;
            outputRenderType = type;
        }
        return setDeviceResult;
    }
    ICEError GetDevice(PathFlags paths, DeviceInfo* out, int32_t* renderType) override {
        getDevicePaths.push_back(paths);
        // A refused call leaves *out and *renderType untouched.
        if (const ICEError answer = Record("GetDevice")) return answer;
        *out = currentDevice;
        if (renderType != nullptr) *renderType = currentRenderType;
        return ICE_NO_ERROR;
    }
    ICEError StartSpkTest(int32_t, PathFlags paths, ICECompletionFunction completion, void* user) override {
        return StartTest("StartSpkTest", paths, completion, user);
    }
    ICEError StopTestOutput() override { return Record("StopTestOutput"); }
    ICEError StartMicTestPhase1() override { return Record("StartMicTestPhase1"); }
    ICEError StartMicTestPhase2(int32_t, PathFlags paths, ICECompletionFunction completion, void* user) override {
        return StartTest("StartMicTestPhase2", paths, completion, user);
    }
    ICEError StopMicTest() override { return Record("StopMicTest"); }
    ICEError SetCapsuleCallback(CapsuleFunction, void*) override { return Record("SetCapsuleCallback"); }
    ICEError ReceiveCapsule(const void*, int32_t) override { return Record("ReceiveCapsule"); }
    ICEError SetP2P(bool) override { return Record("SetP2P"); }
    ICEError SetGameIcon(const void*, uint32_t) override { return Record("SetGameIcon"); }
    ICEError SetEchoSupression(bool on) override {
        echo = on;
        calls.push_back("SetEchoSupression");
        return echoResult;
    }
    ICEError SetAudioLogging(bool on) override {
        audioLogging = on;
        return Record("SetAudioLogging");
    }
    ICEError GetLog() override { return Record("GetLog"); }
    // Ignores `answers`. Each call rebuilds the selection, keeping pointers into dumpFiles, which
    // must not change until the fetches are done. Example: an audio file A and a plain file B
    // without the flag give 1, with B at index 0.
    int32_t CreateStateDump(bool withAudioLogs) override {
        dumpRequests.push_back(withAudioLogs);
        dumped.clear();
        for (const DumpFile& file : dumpFiles) {
            if (withAudioLogs || !file.audio) dumped.push_back(&file);
        }
        return static_cast<int32_t>(dumped.size());
    }
    ICEError GetStateDumpFile(uint32_t index, const char** name, const char** data, int32_t* size) override {
        // The range is checked before failingDumpFiles, so an index past the dump answers
        // ICE_INVALID_PARAMETER even when listed.
        if (index >= dumped.size()) return ICE_INVALID_PARAMETER;
        if (failingDumpFiles.count(index) != 0) return ICE_FILE_OP_FAILED;
        *name = dumped[index]->name.c_str();
        *data = dumped[index]->data.data();
        *size = static_cast<int32_t>(dumped[index]->data.size());
        return ICE_NO_ERROR;
    }
    // Afterwards every fetch answers ICE_INVALID_PARAMETER until the next CreateStateDump.
    void ClearStateDump() override { dumped.clear(); }
    ICEError PlayWav(WavSpec) override { return Record("PlayWav"); }
    ICEError CancelWav(int32_t) override { return Record("CancelWav"); }

    // ---- What the room state machine and the room operations ask of the engine ----
    ICEStats stats;                                      // what GetStats answers
    std::vector<std::pair<uint64_t, uint8_t>> talkers;   // the players heard, with their flag bytes
    std::map<std::string, ICEError> answers;             // a call's result by name; 0 when not listed
    std::vector<std::string> detailed;                   // "Name(arguments)" of the calls that record them

    // The detailed calls of one name, oldest first.
    std::vector<std::string> Detailed(const std::string& name) const {
        std::vector<std::string> found;
        for (const std::string& call : detailed) {
            if (call.rfind(name + "(", 0) == 0) found.push_back(call);
        }
        return found;
    }

private:
    std::vector<const DumpFile*> dumped;

    ICEError StartTest(const char* name, PathFlags paths, ICECompletionFunction completion, void* user) {
        testPaths = paths;
        const ICEError answer = Record(name);
        // The completion is kept only when the start succeeds.
        if (answer == ICE_NO_ERROR) runningTest = Completion{completion, user, 0};
        return answer;
    }
    ICEError Record(const char* name) {
        calls.push_back(name);
        const auto answer = answers.find(name);
        return answer != answers.end() ? answer->second : ICE_NO_ERROR;
    }
    ICEError Record(const char* name, const std::string& arguments) {
        // The arguments are recorded before the answer is looked up, so refused calls appear here
        // too.
        detailed.push_back(std::string(name) + "(" + arguments + ")");
        return Record(name);
    }
};

class FakeEngineFactory final : public EngineFactory {
public:
    // Deletes the engines never handed back to Destroy.
    ~FakeEngineFactory() override {
        for (FakeEngine* engine : live) delete engine;
    }

    ICEError InitSystem() override {
        std::lock_guard hold(mutex_);
        // A second InitSystem is refused until ShutdownSystem.
        if (systemExists) return ICE_ALREADY_INITIALISED;
        systemExists = true;
        return ICE_NO_ERROR;
    }
    // Counted even when no system exists; engines already created are left alive.
    void ShutdownSystem() override {
        std::lock_guard hold(mutex_);
        systemExists = false;
        ++shutdowns;
    }
    // Not under the mutex; the counter is atomic instead.
    void StartAutoTicker() override { ++autoTickerStarts; }
    ICEError GetDeviceList(DeviceInfo* array, unsigned* count) override {
        std::lock_guard hold(mutex_);
        ++deviceListCalls;
        if (deviceListResult != ICE_NO_ERROR) return deviceListResult;
        const auto total = static_cast<unsigned>(devices.size());
        // A null array asks only for the size. Example: 2 devices, growBy 3 and *count 1 give
        // *count 2, then the list grows to 5, so the retry with room for 2 is short again; growBy
        // is then 0, so the next retry fits.
        if (array == nullptr || *count < total) {
            *count = total;
            if (growBy > 0 && !devices.empty()) devices.insert(devices.end(), growBy, devices.front());
            growBy = 0;
            return ICE_DATA_TOO_BIG;
        }
        std::copy(devices.begin(), devices.end(), array);
        *count = total;
        return ICE_NO_ERROR;
    }
    ICEClient* Create() override {
        std::lock_guard hold(mutex_);
        // Null while no system exists or while refuseEngines is set; nothing is counted then.
        if (!systemExists || refuseEngines) return nullptr;
        auto* engine = new FakeEngine;
        engine->setDeviceResult = nextSetDeviceResult;
        live.push_back(engine);
        ++created;
        return engine;
    }
    void Destroy(ICEClient* engine) override {
        std::lock_guard hold(mutex_);
        // A null engine is neither deleted nor counted.
        if (engine == nullptr) return;
        std::erase(live, static_cast<FakeEngine*>(engine));
        delete engine;
        ++destroyed;
    }

    bool systemExists = false;
    bool refuseEngines = false;
    ICEError nextSetDeviceResult = ICE_NO_ERROR;
    // The device manager's list; growBy adds that many copies of its first device after the first
    // answer, as when devices appear between the calls.
    std::vector<DeviceInfo> devices;
    ICEError deviceListResult = ICE_NO_ERROR;
    size_t growBy = 0;
    int deviceListCalls = 0;
    int shutdowns = 0;
    std::atomic<int> autoTickerStarts{0};
    int created = 0;
    int destroyed = 0;
    std::vector<FakeEngine*> live;

private:
    // Held by the factory's calls, not by tests reading the public fields.
    std::mutex mutex_;
};

}  // namespace clienttest
