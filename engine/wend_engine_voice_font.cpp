// The player's voice font: applied to every captured frame, announced to the audio server when it changes.
#include "engine/wend_engine.h"

#include "codec/voice_font_processor.h"
#include "protocol/client_info.h"

void WendEngine::ApplyVoiceFont(CaptureFrame& frame) {
    if (!voiceFont_->IsActive()) return;
    auto shifted = std::make_unique<float[]>(frame.count);
    voiceFont_->Process(frame.samples.get(), shifted.get(), static_cast<int>(frame.count), voiceFontReset_);
    frame.samples = std::move(shifted);
    voiceFontReset_ = false;
}

bool WendEngine::SetVoiceFont(uint32_t preset) {
    ScopedLock main(&mainLock_);
    Packet::ClientInfo info;
    info.SetLogger(logger_.get());
    info.player_id = link_.PlayerId();
    info.voice_font = preset;
    Send(link_.Server().ToU32(), link_.ServerPort(), info);
    return voiceFont_->SetPreset(preset);
}

bool WendEngine::SetCustomVoiceFont(float pitch, float timbre) {
    ScopedLock main(&mainLock_);
    Packet::ClientInfo info;
    info.SetLogger(logger_.get());
    info.player_id = link_.PlayerId();
    info.voice_font = Packet::ClientInfo::kCustomVoiceFont;
    Send(link_.Server().ToU32(), link_.ServerPort(), info);
    return voiceFont_->SetCustom(pitch, timbre);
}
