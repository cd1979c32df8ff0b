/*
 * Runs the process-wide client's lifecycle. Instance makes one client that is never destroyed,
 * using the installed engine factory or else a facade. RunInitialise and RunShutdown pass through
 * the lifecycle gate and bring the engines' system up or down. Initialise and Shutdown build or
 * destroy the connection, receive buffer and worker under every API unit and client_mutex. The
 * worker runs WorkerPass every kWorkerSleepMs under one unit: it refreshes host names, receives,
 * refreshes connections, ticks each room and announces room events once through the game's event.
 * TeardownAtExit shuts down a client still initialised when the process exits.
 */
#include "client/zel_client.h"

#include "client/api_locks.h"
#include "client/client_text.h"
#include "client/facade_engines.h"
#include "client/result_codes.h"
#include "foundation/log_level.h"
#include "foundation/log_text.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace {

// Instance reads this only while it makes the client, so a factory installed after the first
// Instance call is never used.
std::atomic<EngineFactory*> g_installedEngines{nullptr};

}  // namespace

ZEL_client::ZEL_client(EngineFactory& engines) : engines_(engines) {
    game_event = std::make_unique<WendClientPrivate::EventHandleImpl>();
    client_mutex = std::make_unique<ResourceLockImpl>();
    auto units = std::make_unique<SemaphoreImpl>();
    // The units are set up before the semaphore is stored, so no HoldClient ever sees a semaphore
    // without its kApiUnits units.
    units->Init(kApiUnits);
    api_semaphore = std::move(units);
    log = std::make_unique<Logger>(DEBUG, nullptr, false, nullptr, nullptr, true);
    log->SetLogSize(kLogLines);
}

ZEL_client::~ZEL_client() { TeardownAtExit(); }

void ZEL_client::TeardownAtExit() {
    // A test callback of this thread that called exit() never returns: a shutdown or leave on another thread must
    // not wait for it (the exit would wait below for that shutdown for good).
    callbacks_.ThreadExits();
    // An initialisation or shutdown running on another thread is waited for, so that this one does not take the
    // managers down beside it; what it left decides what is left to do.
    const LifecycleGate::ExitPass pass(lifecycle_);
    // When the gate's pass says there is nothing to tear down, this exit neither shuts down nor
    // touches the managers.
    if (!pass.tearDown()) return;
    bool initialised = false;
    {
        // The state is read under its own hold, which ends with the block, because Shutdown below
        // takes an exclusive hold of its own.
        const ClientHold hold = HoldClient(true);
        initialised = client_data.state != kNotInitialised;
    }
    if (initialised) {
        log->Critical("ZEL_client", "ZEL_Shutdown() was not called before program exit");
        // Shutdown, not RunShutdown: the managers are shut down just below either way.
        Shutdown();
    }
    // At process exit without ZEL_Shutdown the managers' threads (the autoticker, the engines' links) must
    // end here, while the static objects they use still exist.
    engines_.ShutdownSystem();
}

ZEL_client& ZEL_client::Instance() {
    // Never destroyed, like the client that keeps it.
    static FacadeEngines& facade = *new FacadeEngines;
    // A null installed factory falls back to the facade; the choice is made once, at the first
    // call.
    static ZEL_client& client =
        *new ZEL_client(g_installedEngines.load() != nullptr ? *g_installedEngines.load() : facade);
    // Made after the client, so its destructor runs at exit before the static objects made earlier
    // are destroyed, calling TeardownAtExit on the leaked client.
    static const struct ExitTeardown {
        ~ExitTeardown() { client.TeardownAtExit(); }
    } atExit;
    return client;
}

void ZEL_client::InstallEngineFactory(EngineFactory* engines) { g_installedEngines.store(engines); }

ZEL_Error ZEL_client::RunInitialise(const ZEL_Config* config, const char* appVersion) {
    if (config != nullptr) {
        log->Info("ZEL_Initialise", "Port %u, %s, %s, Version %s", config->port,
                  LogText(config->game_name_short).c_str(), LogText(config->game_name_full).c_str(),
                  LogText(appVersion).c_str());
    } else {
        log->Info("ZEL_Initialise", "Config (null), Version %s", LogText(appVersion).c_str());
    }
    // Stays ZEL_SHUTDOWN_IN_PROGRESS when the gate does not admit this initialisation.
    ZEL_Error result = ZEL_SHUTDOWN_IN_PROGRESS;
    const LifecycleGate::Pass pass(lifecycle_, LifecycleGate::Change::kInitialise);
    if (pass.admitted()) {
        const ICEError system = engines_.InitSystem();
        // An engine system already up answers ZEL_NO_EFFECT without touching the client.
        if (system == ICE_ALREADY_INITIALISED) {
            result = ZEL_NO_EFFECT;
        } else if (system != ICE_NO_ERROR) {
            ReportIceError(*log, "ZEL_Initialise:ICEClient_InitSystem", system);
            result = MapIceError(system);
        } else {
            result = Initialise(config, appVersion);
        }
    }
    // Every non-zero result, ZEL_NO_EFFECT included, gets an "Error %s" line.
    if (result != ZEL_NO_ERROR) LogCallError("ZEL_Initialise", result);
    return result;
}

ZEL_Error ZEL_client::Initialise(const ZEL_Config* config, const char* appVersion) {
    // All argument checks run before any lock: nulls, then an unparsable version
    // (ZEL_INVALID_PARAMETER), then an incompatible one, then the name lengths.
    if (appVersion == nullptr || config == nullptr) return ZEL_NULL_PARAMETER;
    bool parsed = false;
    const bool compatible = VersionCompatible(appVersion, &parsed);
    if (!parsed) return ZEL_INVALID_PARAMETER;
    if (!compatible) return ZEL_CLIENT_VERSION_INCOMPATIBLE;
    // A null name passes. A short name of 1 or 17 characters fails while 2 to 16 pass; a full name
    // must be 2 to 255.
    const auto lengthWithin = [](const char* name, size_t low, size_t high) {
        if (name == nullptr) return true;
        const size_t length = std::strlen(name);
        return length >= low && length <= high;
    };
    if (!lengthWithin(config->game_name_short, 2, 16) || !lengthWithin(config->game_name_full, 2, 255)) {
        return ZEL_INVALID_PARAMETER;
    }

    ClientHold hold = HoldClient(true);
    if (client_data.state == kInitialised) return ZEL_NO_EFFECT;
    if (client_data.state == kShuttingDown) return ZEL_SHUTDOWN_IN_PROGRESS;
    client_data.app_version = appVersion;
    connection = std::make_unique<ZELNet::UDPConnection>();
    // On a failed bind the connection is dropped and the state stays as it was, though app_version
    // is already overwritten.
    if (!connection->Open(config->port)) {
        connection.reset();
        return ZEL_PORT_BIND_FAILED;
    }
    connection->StartThread();
    client_data.connection_port = config->port;
    connection->SetLogging(true);
    receive_buffer = std::make_unique<uint8_t[]>(kReceiveBufferBytes);
    receive_buffer_size = kReceiveBufferBytes;
    // The worker starts while the exclusive hold is still taken, so its first pass waits and then
    // sees kInitialised and the names set below.
    worker = std::make_unique<ThreadImpl>(&ZEL_client::WorkerThreadProc);
    worker->Start(this);
    client_data.game_name_short = config->game_name_short != nullptr ? config->game_name_short : "";
    client_data.game_name_full = config->game_name_full != nullptr ? config->game_name_full : "";
    client_data.state = kInitialised;
    return ZEL_NO_ERROR;
}

ZEL_Error ZEL_client::RunShutdown() {
    log->Info("ZEL_Shutdown", "%s", "");
    // A second shutdown must not take the managers down under the first, nor an initialisation set them up
    // beside it.
    const LifecycleGate::Pass pass(lifecycle_, LifecycleGate::Change::kShutdown);
    if (!pass.admitted()) return ZEL_SHUTDOWN_IN_PROGRESS;
    const ZEL_Error result = Shutdown();
    // Runs even when Shutdown answered ZEL_NO_EFFECT, so the managers go down whatever state the
    // client was in.
    engines_.ShutdownSystem();
    return result;
}

ZEL_Error ZEL_client::Shutdown() {
    std::vector<TestCallbackGate::RoomKey> left;
    {
        ClientHold hold = HoldClient(true);
        if (client_data.state == kNotInitialised) return ZEL_NO_EFFECT;
        if (client_data.state == kShuttingDown) return ZEL_SHUTDOWN_IN_PROGRESS;
        // Set before the hold is released, so an Initialise or Shutdown arriving during the join
        // is turned away.
        client_data.state = kShuttingDown;
        worker->RequestStop();
        // The worker needs a unit and the mutex to finish its pass.
        hold.Release();
        worker->Join();
        hold.Take();
        // The callback keys are gathered before leave_room_helper erases the rooms, for the wait
        // after the locks are let go.
        for (const auto& [id, room] : client_data.rooms) left.push_back(room->callback_key);
        while (!client_data.rooms.empty()) leave_room_helper(client_data.rooms.begin()->first, true);
        // The worker and connection are destroyed only after the join and after the rooms have
        // left through the connection.
        worker.reset();
        connection.reset();
        client_data.connection_port = 0;
        server_data.room_managers.clear();
        server_data.room_servers.clear();
        receive_buffer.reset();
        receive_buffer_size = 0;
        client_data.game_name_short.clear();
        client_data.game_name_full.clear();
        client_data.state = kNotInitialised;
    }
    // The rooms' callbacks running on other threads may call in: waited for once the locks are let go.
    callbacks_.WaitUntilEnded(left);
    return ZEL_NO_ERROR;
}

void ZEL_client::WorkerThreadProc(ThreadImpl* thread) {
    auto* client = static_cast<ZEL_client*>(thread->GetArgument());
    // A stop request is seen only between passes; a running pass always completes.
    while (!thread->StopRequested()) {
        client->WorkerPass();
        // The sleep is outside the hold, so the game's calls get the units between passes.
        platform::SleepMs(kWorkerSleepMs);
    }
}

void ZEL_client::WorkerPass() {
    ClientHold hold = HoldClient(false);
    RefreshHostNames();
    Tick();
    RefreshConnectionStatus();
    for (auto& [id, room] : client_data.rooms) RoomTick(room.get());
    // game_event_set keeps the event from being set again until DoCallbacks clears it.
    if (!game_event_set.load() && AnyRoomEventSignalled()) {
        game_event_set.store(true);
        game_event->Set();
    }
}

bool ZEL_client::AnyRoomEventSignalled() const {
    // The platform's wait takes at most 64 handles, so more rooms are looked at 64 at a time.
    constexpr size_t kWaitLimit = 64;
    const auto& handles = client_data.event_handles;
    // For example, 130 handles are checked as 64, 64, then 2.
    for (size_t first = 0; first < handles.size(); first += kWaitLimit) {
        const size_t count = std::min(kWaitLimit, handles.size() - first);
        if (AnyEventSignalled(handles.data() + first, static_cast<uint32_t>(count))) return true;
    }
    return false;
}

void ZEL_client::LogCall(const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The va_list is forwarded as is, so the format's arguments are checked by ZEL_PRINTF_FORMAT
    // in the declaration.
    log->Write(INFO, tag, format, args);
    va_end(args);
}

void ZEL_client::LogCallError(const char* tag, ZEL_Error result) {
    log->Error(tag, "Error %s", ZEL_ErrorToString(result));
}

void ZEL_client::LogUnexpectedFailure(const char* tag, const char* what) {
    if (what != nullptr) {
        log->Critical(tag, "Unexpected failure: %s", what);
    } else {
        log->Critical(tag, "%s", "Unexpected failure");
    }
}

bool ZEL_client::ForwardLog(LogCallback callback, void* userData) { return log->SetCallback(callback, userData); }

uint32_t ZEL_client::LogLinesKept() { return log->LinesKeptPerLevel(); }

// An exclusive hold takes every unit, then client_mutex; a shared hold takes one unit, then
// client_mutex.
ClientHold ZEL_client::HoldClient(bool exclusive) { return ClientHold(*api_semaphore, *client_mutex, exclusive); }

void ZEL_client::ReturnLeakedUnits() { api_semaphore->ReleaseExclusive(); }

void ZEL_client::StopWorker() {
    if (worker == nullptr) return;
    worker->RequestStop();
    worker->Join();
}

void ZEL_client::ForceState(int32_t state) { client_data.state = state; }

bool ZEL_client::CallbacksAnnounced() const { return game_event_set.load(); }

// A copy, so the caller's hold needs to last only for this call.
ZEL_client::LifecycleView ZEL_client::Lifecycle() const {
    LifecycleView view;
    view.state = client_data.state;
    view.connection_port = client_data.connection_port;
    view.app_version = client_data.app_version;
    view.connection = connection.get();
    view.worker = worker != nullptr;
    view.receive_buffer = receive_buffer != nullptr;
    view.receive_buffer_size = receive_buffer_size;
    return view;
}
