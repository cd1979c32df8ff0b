// Construction, Configure, Start, Pause, Cleanup and destruction of the client engine.
#include "engine/ice_client_common.h"

#include "engine/client_facade.h"
#include "engine/device_manager.h"
#include "engine/engine_result.h"
#include "engine/fake_device_registry.h"
#include "engine/wend_engine.h"
#include "foundation/logger.h"
#include "foundation/memory_file.h"
#include "foundation/tick_manager.h"
#include "net/network_socket.h"

#include <cstring>
#include <new>
#include <utility>

namespace WendClientPrivate {

namespace {

template <class T>
void DeleteDeferred(void* object) {
    delete static_cast<T*>(object);
}

// Deletes the object at the tick manager's next pass, or at once when there is no tick manager.
template <class T>
void DeferDeletion(TickManager* ticks, T* object) {
    if (!object) return;
    if (ticks) {
        ticks->AddDeferredCall(&DeleteDeferred<T>, object);
    } else {
        delete object;
    }
}

}  // namespace

ICEClientCommon::ICEClientCommon() {
    Logger::SuppressConsole();
    logger_ = std::make_shared<Logger>(CRITICAL, nullptr, false, nullptr, nullptr, false);
    talkTargets_.insert(0);
    // The engine is made before any registration, so a failure leaves nothing registered behind.
    devices_ = GlobalDeviceManager();
    engine_ = WendEngine::Create(reinterpret_cast<EngineOwnerId>(this), logger_, devices_);
    if (!engine_) throw std::bad_alloc();
    GlobalFakeDeviceManager().AddLogger(logger_);
    if (devices_) {
        devices_->RegisterClient(this, logger_);
        devices_->Refresh();
    }
}

ICEClientCommon::~ICEClientCommon() {
    // An engine handed to deferred deletion must hold no lanes: the device manager may be gone by the time
    // the deletion runs.
    if (!cleanedUp_) ICEClientCommon::Cleanup();
    dumpFiles_.clear();
    if (devices_) devices_->DeregisterClient(this);
    TickManager* ticks = GlobalTickManager();
    DeferDeletion(ticks, engine_.release());
    GlobalFakeDeviceManager().RemoveLogger(logger_.get());
    DeferDeletion(ticks, new std::shared_ptr<Logger>(std::move(logger_)));
    // The engine's socket goes after the engine, which may still be sending on it until then.
    DeferDeletion(ticks, engineSocket_.release());
    DeferDeletion(ticks, socket_.release());
}

std::unique_ptr<NetworkSocket> ICEClientCommon::CreateSocket(uint16_t port, Logger* logger) {
    return NetworkSocket::Create(logger, port);
}

ICEError ICEClientCommon::Configure(const ICEConfig* config, int32_t /*unused*/) {
    if (started_) {
        logger_->Warning("ICEClientCommon::Configure", "Cannot configure while running\n");
        return ICE_ALREADY_STARTED;
    }
    if (!config) return ICE_NULL_PARAMETER;
    if (config->game_name_short) {
        const size_t length = std::strlen(config->game_name_short);
        if (length < 2 || length > 16) return ICE_INVALID_PARAMETER;
        gameNameShort_ = config->game_name_short;
    }
    if (config->game_name_full) {
        const size_t length = std::strlen(config->game_name_full);
        if (length < 2 || length > 255) {
            gameNameShort_.clear();
            return ICE_INVALID_PARAMETER;
        }
        gameNameFull_ = config->game_name_full;
    }
    return ICE_NO_ERROR;
}

ICEError ICEClientCommon::Start() {
    ScopedLock hold(&lock_);
    if (started_) {
        logger_->Warning("ICEClientCommon::Start", "Wend already started\n");
        return ICE_ALREADY_STARTED;
    }

    if (!socket_) socket_ = CreateSocket(0, logger_.get());
    // The engine uses the socket from now on; it is deleted after the engine.
    if (socket_) engineSocket_ = std::move(socket_);
    engine_->Configure(engineSocket_.get());

    ICEError result = ICE_NO_ERROR;
    PathFlags mask = 0;
    if (paths_[0].laneId == 0) mask |= PATH_SPATIAL;
    if (paths_[1].laneId == 0) mask |= PATH_WALKIE_TALKIE;
    if (mask != 0) {
        // The identifier is read under the device manager's lock, which a refresh rewrites it under.
        DeviceInfo device{};
        if (devices_ && devices_->GetOutputDeviceInfo(devices_->GetDefaultOutputDevice(), &device)) {
            const ICEError r = SetDevice(mask, device.guid, 0, RENDER_HEADPHONE);
            if (r != ICE_NO_ERROR) result = r;
        } else {
            result = ICE_DEVICE_PROBLEM;
        }
    }
    if (inputLaneId_ == 0) {
        DeviceInfo device{};
        if (devices_ && devices_->GetInputDeviceInfo(devices_->GetDefaultInputDevice(), &device)) {
            const ICEError r = SetDevice(PATH_INPUT, device.guid, 0, 0);
            if (r != ICE_NO_ERROR) result = r;
        } else {
            result = ICE_DEVICE_PROBLEM;
        }
    }

    const EngineResult started = engine_->Start();
    if (started != ENGINE_OK) {
        logger_->Critical("ICEClientCommon::Init", "Unable to start Wend engine\n");
        return EngineResultToICEError(started);
    }

    ticks_ = GlobalTickManager();
    if (ticks_) {
        ticks_->Register(&WendEngine::PlaybackTickCallback, engine_.get(), kPlaybackTickMs);
        ticks_->Register(&WendEngine::TickCallback, engine_.get(), kEngineTickMs);
    }
    started_ = true;
    return result;
}

ICEError ICEClientCommon::Pause(bool pause) {
    if (!started_) {
        logger_->Warning(kTag, "Paused called before start successfully completed\n");
        return ICE_NOT_STARTED;
    }
    engine_->Pause(pause);
    return ICE_NO_ERROR;
}

void ICEClientCommon::Cleanup() {
    ScopedLock hold(&lock_);
    cleanedUp_ = true;
    std::vector<int32_t> held;
    for (const auto& [id, clip] : clips_) held.push_back(id);
    for (int32_t id : held) CancelWav(id);
    engine_->Stop();
    RemoveLanes("ICEClientCommon::Cleanup");
    if (ticks_) {
        if (ticks_->Unregister(&WendEngine::PlaybackTickCallback, engine_.get()) != 0) {
            logger_->Error("ICEClientCommon/#__FUNCTION__", "Failed to unregister audio tick\n");
        }
        if (ticks_->Unregister(&WendEngine::TickCallback, engine_.get()) != 0) {
            logger_->Error("ICEClientCommon/#__FUNCTION__", "Failed to unregister audio tick\n");
        }
    }
}

bool ICEClientCommon::NotStarted(const char* text) {
    if (started_) return false;
    logger_->Warning(kTag, "%s", text);
    return true;
}

void ICEClientCommon::RemoveLanes(const char* tag) {
    if (inputLaneId_ != 0) {
        const EngineResult r = engine_->RemoveInputLane(inputLaneId_);
        if (r != ENGINE_OK) {
            logger_->Warning(tag, "wend_engine->RemoveInputLane(%u) return %d\n", inputLaneId_.load(), r);
        }
        inputLaneId_ = 0;
    }
    for (OutputPath& path : paths_) {
        const EngineResult r = engine_->RemoveOutputLane(path.laneId);
        if (r != ENGINE_OK) {
            logger_->Warning(tag, "wend_engine->RemoveOutputLane(%u) return %d\n", path.laneId, r);
        }
        path.laneId = 0;
    }
    // Lanes made for clips whose end has not been reported yet: the clips were cancelled, and the engine
    // must not keep a lane of the device manager past this point.
    for (auto& [id, clip] : clips_) {
        if (clip.laneId != 0) engine_->RemoveOutputLane(clip.laneId);
        clip.laneId = 0;
    }
}

}  // namespace WendClientPrivate
