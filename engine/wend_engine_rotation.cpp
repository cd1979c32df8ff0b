// The listener's facing, as the motion part keeps it under the stats lock.
#include "engine/wend_engine.h"

EngineResult WendEngine::SetRotation(int16_t yaw, int16_t pitch, int16_t roll) {
    return rotation_.Set(yaw, pitch, roll);
}

void WendEngine::GetRotation(int16_t& yaw, int16_t& pitch, int16_t& roll) { rotation_.Get(yaw, pitch, roll); }
