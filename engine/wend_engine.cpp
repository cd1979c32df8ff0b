// Construction, start, stop, pause, destruction and the two ticks.
#include "engine/wend_engine.h"

#include "audio/processing/dsp_setup.h"
#include "codec/codec_manager.h"
#include "engine/ice_error.h"
#include "net/network_socket.h"
#include "platform/clock.h"
#include "protocol/capsule.h"

#include <algorithm>
#include <new>
#include <vector>

std::unique_ptr<WendEngine> WendEngine::Create(EngineOwnerId owner, std::shared_ptr<Logger> logger,
                                               LaneControl* lanes) {
    InitSignalProcessingOnce();
    // Signal processing is set up before the engine exists; allocation failure returns a null
    // pointer rather than throwing.
    return std::unique_ptr<WendEngine>(new (std::nothrow) WendEngine(owner, std::move(logger), lanes));
}

// link_, talkers_, rotation_ and sender_ share statsLock_, and link_ and sender_ send through the
// engine itself as their PacketSender.
WendEngine::WendEngine(EngineOwnerId owner, std::shared_ptr<Logger> logger, LaneControl* lanes)
    : config_(DefaultAudioConfig()),
      logger_(std::move(logger)),
      codecManager_(CodecManager::Instance()),
      lanes_(lanes),
      owner_(owner),
      jitter_(logger_.get()),
      decoders_(config_, codecManager_, logger_.get()),
      link_(config_, logger_.get(), *this, statsLock_),
      talkers_(config_, statsLock_),
      rotation_(config_, statsLock_),
      sender_(config_, logger_.get(), codecManager_, *this, link_, talkers_, statsLock_),
      captured_(logger_.get()),
      tests_(logger_.get(), *this, captured_, &WendEngine::DeferCallback_helper),
      deferred_(logger_.get()) {}

WendEngine::~WendEngine() {
    // Stop runs first: it takes the main lock itself, so it cannot be called inside the block
    // below.
    Stop();
    {
        ScopedLock main(&mainLock_);
        decoders_.DestroyAll();
        sender_.DestroyCodec();
        RemoveAllLanes();
    }
    // Queued frames, capsules and callbacks go with their containers; callbacks are never run.
}

void WendEngine::Configure(NetworkSocket* socket) {
    ScopedLock main(&mainLock_);
    // A new socket restarts the outgoing sequence at 0.
    sender_.SetSequence(0);
    socket_ = socket;
    const uint16_t localPort = link_.LocalPort();
    // A local port chosen before the socket arrived is applied to it; the port it reports as bound
    // is then published under the stats lock.
    if (socket_ && localPort != 0) socket_->SetPort(localPort);
    link_.SetSocketPort(socket_ != nullptr, socket_ ? socket_->GetBoundPort() : 0);
    if (logger_) logger_->Console("CodecManager", "%s", codecManager_->Description().c_str());
    decoders_.Reset();
    // Until this is set, PlaybackTick does nothing.
    configured_ = true;
}

uint16_t WendEngine::SetLocalPort(uint16_t port) {
    ScopedLock main(&mainLock_);
    if (socket_) {
        socket_->SetPort(port);
        // The port stored is the one the socket reports as bound, which LocalPort then returns.
        link_.SetLocalPort(socket_->GetBoundPort());
    } else {
        link_.SetLocalPort(port);
    }
    link_.SetSocketPort(socket_ != nullptr, socket_ ? socket_->GetBoundPort() : 0);
    return link_.LocalPort();
}

EngineResult WendEngine::Start() {
    ScopedLock main(&mainLock_);
    // A second Start while running changes nothing.
    if (running_) return ENGINE_OK;
    if (!socket_) {
        if (logger_) logger_->Error("WendEngine::Start", "No voice socket: engine not started\n");
        return ENGINE_SOCKET_BIND_FAILED;
    }
    size_t outputsStarted = 0;
    // Outputs start before inputs; each counter records how many succeeded so a failure stops only
    // those.
    for (const auto& [id, entry] : laneTable_.Outputs()) {
        if (lanes_ && lanes_->StartPlay(id) != ENGINE_OK) {
            if (logger_) logger_->Critical("WendEngine::Start", "Failed to start playback\n");
            StopLanesStartedBy(outputsStarted, 0);
            return ENGINE_PLAYBACK_START_FAILED;
        }
        ++outputsStarted;
    }
    size_t inputsStarted = 0;
    for (const auto& [id, entry] : laneTable_.Inputs()) {
        if (lanes_ && lanes_->StartCapture(id, this) != ENGINE_OK) {
            if (logger_) logger_->Critical("WendEngine::Start", "Failed to start record\n");
            StopLanesStartedBy(outputsStarted, inputsStarted);
            return ENGINE_RECORD_START_FAILED;
        }
        ++inputsStarted;
    }
    running_ = true;
    return ENGINE_OK;
}

// A failed start leaves no device running: the first lanes of each map, in lane-id order, were started.
void WendEngine::StopLanesStartedBy(size_t outputStarted, size_t inputStarted) {
    if (!lanes_) return;
    const LaneTable::OutputMap& outputs = laneTable_.Outputs();
    // Lane maps iterate in lane-id order, so the first outputStarted outputs are exactly the ones
    // Start got running.
    for (auto it = outputs.begin(); it != outputs.end() && outputStarted > 0; ++it, --outputStarted) {
        lanes_->StopPlay(it->first);
    }
    const LaneTable::InputMap& inputs = laneTable_.Inputs();
    for (auto it = inputs.begin(); it != inputs.end() && inputStarted > 0; ++it, --inputStarted) {
        lanes_->StopCapture(it->first, this);
    }
}

EngineResult WendEngine::Stop() {
    ScopedLock main(&mainLock_);
    if (lanes_) {
        for (const auto& [id, entry] : laneTable_.Outputs()) lanes_->StopPlay(id);
        for (const auto& [id, entry] : laneTable_.Inputs()) lanes_->StopCapture(id, this);
    }
    // Running tests end with the stopping code; their recordings are dropped after.
    StopMicTest(0, ICE_STOPPING);
    StopSpeakerTest(0, ICE_STOPPING);
    tests_.ClearRecordings();
    running_ = false;
    return ENGINE_OK;
}

// Every lane goes back, configured or not: a lane left behind would keep calling a deleted engine.
void WendEngine::RemoveAllLanes() {
    // Clearing configured_ first makes PlaybackTick return at once until Configure runs again.
    configured_ = false;
    if (lanes_) {
        for (const auto& [id, entry] : laneTable_.Outputs()) {
            lanes_->StopPlay(id);
            lanes_->ReleaseOutputLane(id, this);
        }
    }
    laneTable_.Outputs().clear();
    if (lanes_) {
        for (const auto& [id, entry] : laneTable_.Inputs()) {
            lanes_->StopCapture(id, this);
            lanes_->ReleaseInputLane(id, this);
        }
    }
    laneTable_.Clear();
}

void WendEngine::Pause(bool pause) {
    ScopedLock main(&mainLock_);
    paused_ = pause;
    if (pause) {
        if (logger_) logger_->Debug("WendEngine::Pause", "Pausing engine\n");
        StopMicTest(0, ICE_PAUSED);
        StopSpeakerTest(0, ICE_PAUSED);
        // Decoder memories are flushed so playback after the pause starts without state from
        // before it.
        for (uint32_t channel = 0; channel < decoders_.Count(); ++channel) {
            Codec* decoder = decoders_.Decoder(channel);
            if (!decoder) continue;
            decoder->ClearMemories();
            if (logger_) logger_->Debug("WendEngine::Pause", "Flushing codec %s\n", decoder->GetName().c_str());
        }
        sender_.ClearCodecMemories();
        // Lanes end on silence rather than on the last block they were given.
        addSilentSampleAll();
    } else {
        DrainSocket();
        // The keep-alive goes at the next tick rather than waiting for its schedule.
        link_.KeepAliveNow();
        if (logger_) logger_->Debug("WendEngine::Pause", "Unpause engine\n");
    }
}

// What arrived while paused is stale: drop it unread.
void WendEngine::DrainSocket() {
    if (!socket_) return;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kDrainBufferBytes]);
    if (!buffer) {
        if (logger_) {
            logger_->Critical("WendEngine::Pause", "Unable to create packet recv buffer (%u bytes)\n",
                              static_cast<unsigned>(kDrainBufferBytes));
        }
        return;
    }
    // The wait of 0 only polls. An oversized datagram (EMSGSIZE) is still taken off the queue, so
    // draining goes on; any other receive error stops it.
    while (socket_->WaitReadable(0) > 0) {
        if (socket_->RecvFrom(buffer.get()) < 0 && errno != EMSGSIZE) break;
    }
}

int32_t WendEngine::TickCallback(void* engine) { return static_cast<WendEngine*>(engine)->Tick(); }

int32_t WendEngine::PlaybackTickCallback(void* engine) {
    static_cast<WendEngine*>(engine)->PlaybackTick();
    return 0;
}

int32_t WendEngine::Tick() {
    {
        ScopedLock main(&mainLock_);
        if (!socket_) {
            // Without a socket the engine never started; nothing to receive, send or capture.
            return 0;
        }
        if (!paused_) {
            // Each loop handles at most kMaxPacketsPerTick items and stops early when its handler
            // reports nothing left.
            for (int i = 0; i < kMaxPacketsPerTick && process_packets(); ++i) {
            }
            for (int i = 0; i < kMaxPacketsPerTick && process_capsules(); ++i) {
            }
            // When not running, received packets are still processed but schedules, statistics and
            // capture are skipped, and so is the signal to the deferred-callback thread.
            if (!running_) return 0;

            const int64_t now = platform::WallSeconds();
            if (link_.NatDue(now)) SendNat();
            if (link_.PingDue(now)) SendPing();
            if (link_.HousekeepingDue(now)) Housekeeping();

            // An armed resynchronisation ends here at its deadline or when the clock went back.
            talkers_.ExpireResync(now);

            // The stats lock is taken while the main lock is held, giving the order main then
            // stats.
            ScopedLock stats(&statsLock_);
            link_.Publish(laneTable_.DefaultOutputExists());
            sender_.ApplyTalkTargetChange();
            // The first flags request restarts the no-audio run, so packets carrying the
            // dictionary state go out even when nobody talks.
            if (talkers_.TakeFlagsRequest()) sender_.RestartNoAudioRun();
            rotation_.Publish();
            DecayPass();
        }

        // Frames are taken even while paused: those queued before the pause are still handled,
        // though AcceptsCaptureFrom refuses new ones.
        std::vector<CaptureFrame> frames = captured_.Take();
        // Frames are handled under the main lock only; the capture path may queue more meanwhile.
        for (CaptureFrame& frame : frames) audio_capture(frame);
        // More than two frames in one tick means capture got ahead of the tick.
        if (frames.size() > 2 && logger_) {
            logger_->Debug("WendEngine::Tick", "Too much queue capture data; size = %u\n",
                           static_cast<unsigned>(frames.size()));
        }
    }
    // The deferred-callback thread is signalled after the main lock is released.
    if (logger_ && logger_->HasQueuedLines()) deferred_.Signal();
    return 0;
}

void WendEngine::PlaybackTick() {
    ScopedLock main(&mainLock_);
    // Nothing plays before Configure or after RemoveAllLanes.
    if (!configured_) return;
    spktest_tick();
    for (auto& [lane, recording] : tests_.Recordings()) mictest_tick(lane, recording);
    if (lanes_) {
        for (const auto& [id, entry] : laneTable_.Outputs()) lanes_->TickPlayback(id);
    }
}

void WendEngine::GetEventHandle(platform::NativeHandle* out) {
    if (out) *out = deferred_.EventHandle();
}

// After a device reset its buffers, one block without inputs clears the renderer's filter tails.
void WendEngine::AddZerosToFilters(uint32_t outputId) {
    ScopedLock main(&mainLock_);
    OutputLaneEntry* found = laneTable_.Output(outputId);
    if (!found || !found->render_host) {
        if (logger_) logger_->Critical("WendEngine::AddZerosToFilters", "Non-existent lane %u\n", outputId);
        return;
    }
    OutputLaneEntry& lane = *found;
    RenderHost& host = *lane.render_host;
    host.SetGain(lane.Gain());
    host.SetRoomMode(static_cast<RoomMode>(lane.room_mode));
    // The block holds channel count times samples per packet zeros; a negative channel count gives
    // an empty block and nothing is rendered.
    scratch_.assign(static_cast<size_t>(std::max(host.GetChannelCount(), 0)) * config_.output_format.samples_per_packet,
                    0.0f);
    if (!scratch_.empty()) host.ProcessOutput(scratch_.data());
}

bool WendEngine::AcceptsCaptureFrom(uint32_t laneId) {
    // Read without the main lock: capture stops being accepted as soon as running_ or paused_
    // change.
    if (!running_ || paused_) return false;
    return captured_.Accepts(laneId);
}
