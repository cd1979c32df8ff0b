#include "engine/wend_engine.h"

void WendEngine::ApplyVoiceFont(CaptureFrame&) {}
