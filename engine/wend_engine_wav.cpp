// WAV clips on an output lane's device, and the hand-back of their ends to the game.
#include "engine/wend_engine.h"

// Plays a clip on an output lane and, when bufferId is given, returns its id and records its lane
// for CancelWav. With a completion callback, an end record held by deferred_ becomes the clip's
// user value and DeferredQueue::ClipEnded its callback; the record is dropped again when nothing
// starts.
EngineResult WendEngine::PlayWav(uint32_t laneId, const WavSpec& spec, int32_t* bufferId) {
    ScopedLock main(&mainLock_);
    if (!laneTable_.HasOutput(laneId) || !lanes_) return ENGINE_NO_LANE;
    WavClip clip;
    clip.data = spec.data;
    clip.size = spec.data_size;
    clip.format = spec.sample_format;
    clip.rate = spec.sample_rate;
    clip.channels = spec.channels;
    clip.play_count = static_cast<int32_t>(spec.clip_value);
    clip.volume = spec.level;
    void* end = nullptr;
    if (spec.completion) {
        end = deferred_.HoldClipEnd(spec.completion, spec.user);
        clip.completion = &DeferredQueue::ClipEnded;
        clip.user = end;
    }
    uint32_t id = 0;
    const EngineResult result = lanes_->PlayWav(laneId, clip, &id);
    // An id of 0 counts as nothing started, even alongside ENGINE_OK.
    if (result != ENGINE_OK || id == 0) {
        // Nothing plays, so no end will come.
        if (end) deferred_.DropClipEnd(end);
        return result;
    }
    if (bufferId) {
        *bufferId = static_cast<int32_t>(id);
        laneTable_.AddClip(id, laneId);
    }
    return ENGINE_OK;
}

// Only clips started with a bufferId can be found; an unknown id gives lane 0 and
// ENGINE_BAD_PARAMETER. The lane entry is not removed here.
EngineResult WendEngine::CancelWav(int32_t bufferId) {
    ScopedLock main(&mainLock_);
    const uint32_t clipId = static_cast<uint32_t>(bufferId);
    const uint32_t laneId = laneTable_.ClipLane(clipId);
    if (laneId == 0) return ENGINE_BAD_PARAMETER;
    if (!laneTable_.HasOutput(laneId) || !lanes_) return ENGINE_NO_LANE;
    lanes_->StopWav(laneId, clipId);
    return ENGINE_OK;
}
