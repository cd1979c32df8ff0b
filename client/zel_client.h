#pragma once
// The process-wide client behind the exported functions: the rooms, the room-protocol connection, the log,
// the API semaphore and client mutex, the game's event, and the worker thread that drives every room every
// 10 ms.
//
// Lock order: api_semaphore (one unit, or all five), then client_mutex, then a room's room_lock, then the
// engine's own locks. Operations that change the set of rooms or the configuration take all five units and
// client_mutex; the worker takes one unit and client_mutex for a whole pass.

#include "client/api_locks.h"
#include "client/engine_factory.h"
#include "client/lifecycle_gate.h"
#include "client/test_callback_gate.h"
#include "client/wend_room.h"
#include "client/zel.h"
#include "foundation/event_handle.h"
#include "foundation/ipv4_endpoint.h"
#include "foundation/logger.h"
#include "foundation/memory_zip.h"
#include "foundation/printf_format.h"
#include "foundation/resource_lock.h"
#include "foundation/semaphore.h"
#include "foundation/thread.h"
#include "foundation/time_value.h"
#include "net/udp_connection.h"
#include "protocol/room_disconnect.h"
#include "protocol/room_info.h"
#include "protocol/room_join_reply.h"
#include "protocol/room_token.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ZEL_client {
public:
    static constexpr const char* kDllVersion = "1.3.0";
    static constexpr int32_t kApiUnits = 5;
    static constexpr uint32_t kReceiveBufferBytes = 20000;
    static constexpr uint32_t kWorkerSleepMs = 10;
    static constexpr uint32_t kLogLines = 1000;
    // Seconds after which a resolved host name is resolved again, and an unresolved one retried.
    static constexpr int64_t kHostNameLifetime = 10;
    static constexpr int64_t kHostNameRetry = 5;

    enum ClientState : int32_t { kNotInitialised = 0, kInitialised = 1, kShuttingDown = 2 };

    // A server as the attachments know it, ordered by address (first byte most significant), then port.
    using ServerKey = IPv4Endpoint;

    struct HostName {
        IPv4Address address;  // 0.0.0.0 or 255.255.255.255: not resolved
        TimeValue resolved;   // the last resolution or attempt; 0 for a new entry
    };

    struct ServerData {
        std::multimap<ServerKey, WendRoom*> room_managers;
        std::multimap<ServerKey, WendRoom*> room_servers;
        std::map<std::string, HostName> host_names;
    };

    struct ClientData {
        std::map<uint16_t, std::unique_ptr<WendRoom>> rooms;
        uint16_t connection_port = 0;
        bool have_input_device_id = false;
        DeviceGUID input_device_id;
        int32_t input_sub_device = 0;
        std::string game_name_short;
        std::string game_name_full;
        std::set<uint16_t> free_room_ids;
        uint16_t next_room_id = 0;
        int32_t state = kNotInitialised;
        // Written by calls that hold one unit each, so two game threads may write them at once.
        std::atomic<bool> echo_reduction{true};
        std::atomic<bool> audio_logging{false};
        std::atomic<uint32_t> log_lines{kLogLines};
        std::vector<platform::NativeHandle> event_handles;
        std::string app_version;
    };

    // The engines of the rooms, and the process-wide managers, come from the factory, which outlives the
    // client.
    explicit ZEL_client(EngineFactory& engines);
    // Runs TeardownAtExit.
    ~ZEL_client();
    ZEL_client(const ZEL_client&) = delete;
    ZEL_client& operator=(const ZEL_client&) = delete;

    // The one client of the process, made on first use with the installed engine factory (the engine's
    // facade when none is installed). It is never destroyed, so that a game thread still calling in while the
    // process exits finds it; its TeardownAtExit runs at exit, before the static objects made earlier go.
    static ZEL_client& Instance();
    // What the process's exit does: no wait is for this thread's running test callbacks any longer (they never
    // return); then waits for an initialisation or shutdown that runs on another thread. When the client is
    // initialised then, says that ZEL_Shutdown was not called and shuts down; either way destroys the
    // process-wide managers (nothing when they do not exist). Later initialisations and shutdowns are turned
    // away with 21, and a later exit does nothing.
    void TeardownAtExit();
    // Installs the factory with which Instance makes the client; the installer keeps it alive.
    static void InstallEngineFactory(EngineFactory* engines);

    // The work of the exported functions, their log lines included.
    ZEL_Error RunInitialise(const ZEL_Config* config, const char* appVersion);
    ZEL_Error RunShutdown();
    ZEL_Error RunJoinRoom(const char* tokenText, uint64_t gamePlayerId, const char* playerName, uint16_t audioPort,
                          uint16_t* roomIdOut);
    ZEL_Error RunLeaveRoom(uint16_t roomId);
    ZEL_Error RunComplaintRequest(uint16_t roomId, int32_t hasComplainee, uint64_t complaineeId, const char* text1,
                                  const char* text2, const char* text3);

    // Lifecycle.
    ZEL_Error Initialise(const ZEL_Config* config, const char* appVersion);
    ZEL_Error Shutdown();
    static void WorkerThreadProc(ThreadImpl* thread);
    // One pass of the worker, with one unit and client_mutex taken and released.
    void WorkerPass();

    // Rooms.
    ZEL_Error JoinRoom(RoomToken token, uint64_t gamePlayerId, const char* playerName, uint16_t audioPort,
                       uint16_t* roomIdOut);
    // Joins straight at a room server: no room manager, no client-version checks and no engine set-up. The
    // room starts in ROOM_STATE_RM_RINFRECEIVED with no_rm_fallback set, so it waits for that server without
    // limit. Not exported. 4 for a null text or room-id pointer, 2 for a text that does not decode, 20 when
    // not initialised, 22 (with the room's id) when a room of the token's GUID exists in any state.
    ZEL_Error JoinRoomAtServer(const char* tokenText, uint64_t gamePlayerId, const char* playerName,
                               uint16_t audioPort, const IPv4Address& roomServer, uint16_t roomServerPort,
                               uint16_t* roomIdOut);
    // Returns once no callback of the room runs on another thread (see WaitUntilEnded).
    ZEL_Error LeaveRoom(uint16_t roomId);
    // Removes the room; from then on no callback of its tests starts. Under every unit and client_mutex.
    void leave_room_helper(uint16_t roomId, bool sendLeave);
    WendRoom* FindRoomByGuid(const RoomGuid& guid, uint16_t* roomIdOut);
    uint16_t AllocateRoomId();
    // The room with this id, or null.
    WendRoom* FindRoom(uint16_t roomId);

    // Attachments to room managers and room servers, counted per server.
    void AcquireRoomManager(WendRoom* room);
    void ReleaseRoomManager(WendRoom* room);
    void AcquireRoomServer(WendRoom* room);
    void ReleaseRoomServer(WendRoom* room);
    void RefreshConnectionStatus();

    // The host-name cache.
    bool LookupHostName(const std::string& host, IPv4Address* address);
    void RefreshHostNames();

    // Reception and the handlers of the three room packets the client reads.
    void Tick();
    void handle_roominfo(const Packet::RoomInfo& packet, const IPv4Address& address, uint16_t port);
    void handle_roomjoinreply(const Packet::RoomJoinReply& packet, const IPv4Address& address, uint16_t port);
    void handle_roomdisconnect(const Packet::RoomDisconnect& packet, const IPv4Address& address, uint16_t port);

    // Sending: the encoded length, or -1.
    int32_t Send(Packet::Packet& packet, const IPv4Address& address, uint16_t port, bool reliable);
    void SendRoomLeave(WendRoom* room);
    void SendMuteList(WendRoom* room);
    void SendEmphasisList(WendRoom* room);
    void SendPosition(WendRoom* room);
    ZEL_Error ComplaintRequest(uint16_t roomId, int32_t hasComplainee, uint64_t complaineeId, const char* text1,
                               const char* text2, const char* text3);

    // ---- Room state machine and room operations ----
    // One pass of a room: its state log, the work of its state, then the packets queued for it.
    void RoomTick(WendRoom* room);

    // The work of the per-room exported functions of the same names (their INFO and "Error %s" lines are the
    // exported functions'). Each takes one unit; 20 when not initialised, then its argument checks, 3 for an
    // unknown room, its checks on the room, and 19 for a failed room where it says so.
    ZEL_Error SetRoomPosition(uint16_t roomId, int32_t x, int32_t y, int32_t z, uint16_t yaw, int16_t pitch,
                              int16_t roll);
    ZEL_Error MutePlayer(uint16_t roomId, uint64_t gamePlayerId);
    ZEL_Error UnMutePlayer(uint16_t roomId, uint64_t gamePlayerId);
    ZEL_Error MuteMyself(uint16_t roomId);
    ZEL_Error UnMuteMyself(uint16_t roomId);
    ZEL_Error PlayerEmphasis(uint16_t roomId, uint64_t gamePlayerId, float gain);
    ZEL_Error SetRoomVolume(uint16_t roomId, float volume);
    ZEL_Error MuteRoom(uint16_t roomId);
    ZEL_Error UnMuteRoom(uint16_t roomId);
    ZEL_Error SetRoomCodec(uint16_t roomId, int32_t codec);
    ZEL_Error SetRoomVoiceFont(uint16_t roomId, int32_t font, float pitch, float timbre);
    // Failed rooms answer too.
    ZEL_Error GetRoomStats(uint16_t roomId, ZEL_RoomStats* out);
    ZEL_Error GetTalkingFlags(uint16_t roomId, uint64_t* playerIds, uint8_t* flags, uint32_t* count);
    // ---- end of the room state machine and room operations ----

    // ---- Devices, audio tests and callbacks ----
    // Device lists: 8 with the needed count in *count when the array is null or holds too few records.
    ZEL_Error GetAvailableInputDevices(ZEL_InputDeviceInfo* array, uint32_t* count);
    ZEL_Error GetAvailableOutputDevices(ZEL_OutputDeviceInfo* array, uint32_t* count);
    ZEL_Error GetCurrentInputDevice(ZEL_InputDeviceInfo* out);
    // The room's first output path; renderTypeOut (may be null) gets the render type in use, 1 unless 2 to 5.
    ZEL_Error GetCurrentDevices(uint16_t roomId, ZEL_OutputDeviceInfo* out, int32_t* renderTypeOut);
    // Takes all five units but not client_mutex.
    ZEL_Error ConfigureAudioInput(ZEL_DeviceGUID device, uint32_t subdevice);
    ZEL_Error ConfigureRoomAudioOutput(uint16_t roomId, ZEL_DeviceGUID device, uint32_t subdevice, int32_t renderType);
    ZEL_Error EnableEchoReduction();
    ZEL_Error DisableEchoReduction();
    // Completions reach the callback (null allowed) inside DoCallbacks, on the thread that calls it, with none
    // of the client's locks held.
    ZEL_Error StartRoomAudioOutputTest(uint16_t roomId, ZEL_TestCallback callback, void* user);
    ZEL_Error StopRoomAudioOutputTest(uint16_t roomId);
    ZEL_Error StartRoomAudioInputTest_Rec(uint16_t roomId);
    ZEL_Error StartRoomAudioInputTest_Play(uint16_t roomId, ZEL_TestCallback callback, void* user);
    ZEL_Error StopRoomAudioInputTest(uint16_t roomId);
    // Runs every room engine's queued callbacks under one unit and each room's lock, clears game_event_set
    // and resets game_event, then calls the game's test callbacks with no lock held, each only while its room
    // has not been left.
    ZEL_Error DoCallbacks();
    // The native handle of game_event, the same for the client's whole life; the game must not close it.
    ZEL_Error GetEventHandle(platform::NativeHandle* out);

    // ---- Diagnostics and the client state dump ----
    ZEL_Error SetLoggingLines(uint32_t lines);
    ZEL_Error EnableAudioLogging();
    ZEL_Error DisableAudioLogging();
    // Makes a ZEL_StateDump (on the C heap) and stores its address in *out.
    ZEL_Error CreateStateDump(ZEL_StateDump** out);
    // Frees a dump of CreateStateDump; takes no lock, so it works at any time, also after shutdown.
    static ZEL_Error DeleteStateDump(ZEL_StateDump* dump);
    // ---- end of devices, callbacks and diagnostics ----

    // ---- The log lines of the exported functions ----
    // The INFO line with which an exported function records its call.
    void LogCall(const char* tag, const char* format, ...) ZEL_PRINTF_FORMAT(3, 4);
    // The ERROR line "Error %s" of a call that failed, with the text of its code.
    void LogCallError(const char* tag, ZEL_Error result);
    // The CRITICAL line of work that threw; `what` is the exception's text, null when it had none.
    void LogUnexpectedFailure(const char* tag, const char* what);

    // ---- For code beside the exported functions and the worker: tests and their fixtures ----
    // Hands every line of the log to the callback as well; false when the log refuses it.
    bool ForwardLog(LogCallback callback, void* userData);
    // The lines the log keeps of each level.
    uint32_t LogLinesKept();
    // One unit (as the worker takes it) or every unit, then client_mutex.
    ClientHold HoldClient(bool exclusive);
    // Gives back every unit that a call kept by fault, so that a test that finds one can still end.
    void ReturnLeakedUnits();
    // Ends the worker's loop and waits for it; whoever called it runs the passes (WorkerPass) from then on.
    void StopWorker();
    // Puts the client in a lifecycle state without the work that leads there, for a test that must stand
    // where no call stays (a shutdown joining its worker). Every unit and client_mutex held around it.
    void ForceState(int32_t state);
    // Whether the worker has set game_event and DoCallbacks has not run since.
    bool CallbacksAnnounced() const;

    // The queries below read what the worker writes: call them under HoldClient, or while no worker runs.
    // What initialisation makes and shutdown takes down; `connection` tells one connection from another.
    struct LifecycleView {
        int32_t state = kNotInitialised;
        uint16_t connection_port = 0;
        std::string app_version;
        const void* connection = nullptr;
        bool worker = false;
        bool receive_buffer = false;
        uint32_t receive_buffer_size = 0;
    };
    LifecycleView Lifecycle() const;
    // What a room joined now is given: the game's names, the echo, audio-logging and log-size settings, and
    // the input device chosen client-wide.
    struct NewRoomSettings {
        std::string game_name_short;
        std::string game_name_full;
        bool echo_reduction = true;
        bool audio_logging = false;
        uint32_t log_lines = 0;
        bool have_input_device_id = false;
        DeviceGUID input_device_id;
        int32_t input_sub_device = 0;
    };
    NewRoomSettings SettingsForNewRooms() const;
    // The rooms' bookkeeping: how many there are, their engines' event handles and the room-id pool.
    struct RoomBook {
        size_t rooms = 0;
        std::vector<platform::NativeHandle> event_handles;
        std::set<uint16_t> free_room_ids;
        uint16_t next_room_id = 0;
    };
    RoomBook Rooms() const;
    enum class ServerRole { kRoomManager, kRoomServer };
    struct Attachment {
        ServerKey server;
        const WendRoom* room = nullptr;
    };
    // The attachments to room managers or to room servers, in key order.
    std::vector<Attachment> Attachments(ServerRole role) const;
    // The connection's references to a server (its attachments open one); 0 without a connection.
    uint32_t ConnectionReferences(const IPv4Address& address, uint16_t port);
    // The host-name cache as it stands.
    std::map<std::string, HostName> CachedHostNames() const;

private:
    // Whether any room engine's event is set.
    bool AnyRoomEventSignalled() const;
    // Removes the room's entries from one of the multimaps, disconnecting from servers left without one.
    void ReleaseServer(std::multimap<ServerKey, WendRoom*>& servers, WendRoom* room);
    // The room's attachment to the server key in the multimap, when it has one.
    static bool IsAttached(const std::multimap<ServerKey, WendRoom*>& servers, const ServerKey& key,
                           const WendRoom* room);
    // Makes a room with its engine, takes an id for it and keeps it; null (logged) when no engine could be made.
    WendRoom* AddRoom(uint16_t audioPort, uint16_t* roomIdOut);
    // Whether a packet from this sender comes from the room's room server: the one it is attached to, or,
    // for a room joined straight at its room server, the one that join named (not attached before state 6).
    bool FromRoomServer(const WendRoom& room, const IPv4Address& address, uint16_t port) const;

    // ---- Room state machine (private) ----
    // The work of the room's present state in one pass; room_lock is held.
    void RoomStateWork(WendRoom& room, const TimeValue& now);
    // States 10 and 11: the connection check, the audio-server check, then the position or a ping.
    void ConnectedWork(WendRoom& room, const TimeValue& now);
    // Sends the position when it is due, else a ping when one is due.
    void PositionOrPing(WendRoom& room, const TimeValue& now);
    // Hands the join reply to the room's engine and sends the room's lists and position.
    void HandJoinReplyToEngine(WendRoom& room);
    // The per-room frame of the room operations: one unit, 20 when not initialised, `before` (no room yet),
    // 3 for an unknown room, then under room_lock `onRoom` (the room's own checks), 19 for a failed room when
    // `failedAnswers19`, and `work`.
    template <typename Before, typename OnRoom, typename Work>
    ZEL_Error WithRoom(uint16_t roomId, Before before, OnRoom onRoom, bool failedAnswers19, Work work);
    // ---- end of the room state machine (private) ----

    // Ends the audio tests of a room that is being removed; their callbacks are not called.
    void EndRoomTests(WendRoom& room);
    // Devices and diagnostics.
    ZEL_Error ListDevices(uint32_t typeBit, void* array, size_t stride, uint32_t* count, const char* label);
    ZEL_Error SetEchoReduction(bool on, const char* label);
    ZEL_Error StartAudioTest(uint16_t roomId, ZEL_TestCallback callback, void* user, bool inputTest);
    ZEL_Error StopAudioTest(uint16_t roomId, bool inputTest);
    ZEL_Error SetAudioLoggingAll(bool on);
    // The client text of a state dump; starts the archive on the first audio log of an engine.
    std::string StateDumpText(const std::string& textName, std::unique_ptr<MemoryZip>& archive);

    // What guards what (the lock order is at the top). client_data: written under every unit (with
    // client_mutex, apart from the input device of ConfigureAudioInput) and read under one; its three atomic
    // settings are written under one unit. server_data, the receive buffer, connection and worker:
    // client_mutex with one unit (the worker's pass) or with every unit (initialising, joining, leaving,
    // shutting down). game_event and log guard themselves.
    std::unique_ptr<WendClientPrivate::EventHandleImpl> game_event;
    std::atomic<bool> game_event_set{false};  // the worker and the game's callback call both write it
    ServerData server_data;
    uint32_t receive_buffer_size = 0;
    std::unique_ptr<uint8_t[]> receive_buffer;
    std::unique_ptr<ResourceLock> client_mutex;
    ClientData client_data;
    std::unique_ptr<Semaphore> api_semaphore;
    std::unique_ptr<ZELNet::UDPConnection> connection;
    std::unique_ptr<Logger> log;
    std::unique_ptr<ThreadImpl> worker;

    // One initialisation or shutdown at a time, the process-wide managers included; outside every other lock.
    LifecycleGate lifecycle_;
    // Which rooms' test callbacks may still start, and which run; inside every other lock.
    TestCallbackGate callbacks_;
    EngineFactory& engines_;
};
