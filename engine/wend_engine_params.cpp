/*
 * Getters and setters for engine state kept in the link part (name, id, server, connection flags),
 * the sender part (codec, silence suppression, loopback, peer-to-peer, always-send), the
 * configuration and the lane table. Each takes the main lock, so a value is read or written
 * consistently with the packet and playback paths that also run under that lock. Lookups of a lane
 * the engine does not hold return fixed defaults instead of failing.
 */
#include "engine/wend_engine.h"

void WendEngine::GetVersion(int32_t& major, int32_t& minor, int32_t& build) {
    ScopedLock main(&mainLock_);
    // All three values are written through the caller's references.
    major = versionMajor_;
    minor = versionMinor_;
    build = versionBuild_;
}

std::string WendEngine::GetName() {
    ScopedLock main(&mainLock_);
    return link_.Name();
}

uint64_t WendEngine::GetID() {
    ScopedLock main(&mainLock_);
    return link_.PlayerId();
}

IPv4Address WendEngine::GetServerAddress() {
    ScopedLock main(&mainLock_);
    return link_.Server();
}

uint16_t WendEngine::GetServerPort() {
    ScopedLock main(&mainLock_);
    return link_.ServerPort();
}

bool WendEngine::GetGSConnected() {
    ScopedLock main(&mainLock_);
    return link_.GsConnected();
}

bool WendEngine::GetASConnected() {
    ScopedLock main(&mainLock_);
    return link_.AsConnected();
}

uint32_t WendEngine::GetTransmitRate() {
    ScopedLock main(&mainLock_);
    return config_.transmit_rate;
}

uint8_t WendEngine::GetCodecId() {
    ScopedLock main(&mainLock_);
    return sender_.CodecId();
}

bool WendEngine::GetSilenceSuppression() {
    ScopedLock main(&mainLock_);
    return sender_.SilenceSuppression();
}

void WendEngine::SetSilenceSuppression(bool on) {
    ScopedLock main(&mainLock_);
    sender_.SetSilenceSuppression(on);
}

bool WendEngine::GetLoopback() {
    ScopedLock main(&mainLock_);
    return sender_.Loopback();
}

void WendEngine::SetLoopback(bool on) {
    ScopedLock main(&mainLock_);
    sender_.SetLoopback(on);
}

bool WendEngine::GetPeerToPeer() {
    ScopedLock main(&mainLock_);
    return sender_.PeerToPeer();
}

bool WendEngine::GetAlwaysSend() {
    ScopedLock main(&mainLock_);
    return sender_.AlwaysSend();
}

void WendEngine::SetAlwaysSend(bool on) {
    ScopedLock main(&mainLock_);
    sender_.SetAlwaysSend(on);
}

bool WendEngine::GetAudioLogging() {
    ScopedLock main(&mainLock_);
    return laneTable_.AudioLogging();
}

float WendEngine::GetVolume(uint32_t laneId) {
    ScopedLock main(&mainLock_);
    const OutputLaneEntry* lane = laneTable_.Output(laneId);
    // An unknown lane reports 1.0, the same volume a new lane starts with.
    return lane ? lane->volume : 1.0f;
}

bool WendEngine::GetMute(uint32_t laneId) {
    ScopedLock main(&mainLock_);
    const OutputLaneEntry* lane = laneTable_.Output(laneId);
    // An unknown lane reports unmuted.
    return lane && lane->muted;
}

bool WendEngine::GetPauseSendAudio(uint32_t inputLaneId) {
    ScopedLock main(&mainLock_);
    const InputLaneEntry* lane = laneTable_.Input(inputLaneId);
    // An unknown input lane reports sending as not paused.
    return lane && lane->pause_send_audio;
}
