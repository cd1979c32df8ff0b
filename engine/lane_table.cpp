// The engine's record of its lanes, routes and clips.
#include "engine/lane_table.h"

#include "render/render_host.h"

// This scans in lane-id order and returns the first entry that has a lane on that device. *id is
// written only on a match.
OutputLaneEntry* LaneTable::OutputOnDevice(uint32_t deviceIndex, uint32_t* id) {
    for (auto& [laneId, entry] : outputs_) {
        if (!entry.lane || entry.device_index != deviceIndex) continue;
        *id = laneId;
        return &entry;
    }
    return nullptr;
}

OutputLaneEntry& LaneTable::AddOutput(uint32_t id, OutputLaneEntry entry) {
    // operator[] default-builds the slot and then move-assigns, so none of a replaced entry's
    // fields survive.
    OutputLaneEntry& placed = outputs_[id];
    placed = std::move(entry);
    return placed;
}

void LaneTable::RemoveOutput(uint32_t id) {
    outputs_.erase(id);
    // The clips on the lane are dropped. routes_ is not touched, so LaneFor can still return the
    // removed id.
    std::erase_if(clips_, [id](const auto& clip) { return clip.second == id; });
    if (defaultOutput_ == id) defaultOutput_ = 0;
}

std::vector<uint32_t> LaneTable::OutputIds() const {
    std::vector<uint32_t> ids;
    for (const auto& [id, entry] : outputs_) ids.push_back(id);
    return ids;
}

InputLaneEntry& LaneTable::AddInput(uint32_t id, InputLane* lane) {
    InputLaneEntry& entry = inputs_[id];
    entry.lane = lane;
    // A re-added lane starts out sending its capture again.
    entry.pause_send_audio = false;
    return entry;
}

// New hosts read this flag. Existing hosts are updated below, and entries without a host are
// skipped.
void LaneTable::SetAudioLogging(bool on) {
    audioLogging_ = on;
    for (auto& [id, entry] : outputs_) {
        if (!entry.render_host) continue;
        entry.render_host->SetInputLogging(on);
        entry.render_host->SetOutputLogging(on);
    }
}

// The routes are kept, so they can point at lanes that no longer exist.
void LaneTable::Clear() {
    outputs_.clear();
    inputs_.clear();
    clips_.clear();
    defaultOutput_ = 0;
}
