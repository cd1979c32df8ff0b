// The player's voice font, announced to the audio server when it changes.
#include "engine/wend_engine.h"

bool WendEngine::SetVoiceFont(uint32_t preset) {
    ScopedLock main(&mainLock_);
    return sender_.SetVoiceFont(preset);
}

bool WendEngine::SetCustomVoiceFont(float pitch, float timbre) {
    ScopedLock main(&mainLock_);
    return sender_.SetCustomVoiceFont(pitch, timbre);
}
