#pragma once
// The engine's record of the lanes it holds: per output lane its render host, settings and block slots, per
// input lane whether its capture is sent; the default output lane, the routes of received streams by their
// payload flags byte, and the lanes of the clips asked for by buffer id. The device manager's side of the
// lanes (acquiring, starting, releasing) stays with the engine.
//
// Guarded by the engine's main lock (see wend_engine.h).

#include "engine/engine_records.h"

#include <cstdint>
#include <map>
#include <vector>

class LaneTable {
public:
    using OutputMap = std::map<uint32_t, OutputLaneEntry>;
    using InputMap = std::map<uint32_t, InputLaneEntry>;

    // Output lanes, in lane-id order.
    OutputMap& Outputs() { return outputs_; }
    const OutputMap& Outputs() const { return outputs_; }
    // Null when the engine holds no such lane.
    OutputLaneEntry* Output(uint32_t id) {
        auto found = outputs_.find(id);
        return found == outputs_.end() ? nullptr : &found->second;
    }
    bool HasOutput(uint32_t id) const { return outputs_.count(id) != 0; }
    // The lane set up for a listed device and its id, or null.
    OutputLaneEntry* OutputOnDevice(uint32_t deviceIndex, uint32_t* id);
    // Puts the entry under the id, replacing any there; the default lane is the caller's choice.
    OutputLaneEntry& AddOutput(uint32_t id, OutputLaneEntry entry);
    // Forgets the lane, the clips asked for on it and, when it was the default, the default.
    void RemoveOutput(uint32_t id);
    std::vector<uint32_t> OutputIds() const;

    // Input lanes, in lane-id order.
    InputMap& Inputs() { return inputs_; }
    const InputMap& Inputs() const { return inputs_; }
    InputLaneEntry* Input(uint32_t id) {
        auto found = inputs_.find(id);
        return found == inputs_.end() ? nullptr : &found->second;
    }
    bool HasInput(uint32_t id) const { return inputs_.count(id) != 0; }
    // A lane whose capture is sent.
    InputLaneEntry& AddInput(uint32_t id, InputLane* lane);
    void RemoveInput(uint32_t id) { inputs_.erase(id); }

    // 0: none.
    uint32_t DefaultOutput() const { return defaultOutput_; }
    void SetDefaultOutput(uint32_t id) { defaultOutput_ = id; }
    bool DefaultOutputExists() const { return HasOutput(defaultOutput_); }

    // The lane a stream plays on: the route of its payload flags byte, else the default lane.
    uint32_t LaneFor(uint8_t flags) const {
        auto route = routes_.find(flags);
        return route == routes_.end() ? defaultOutput_ : route->second;
    }
    void SetRoute(uint8_t key, uint32_t id) { routes_[key] = id; }
    // False when the key had no route.
    bool RemoveRoute(uint8_t key) { return routes_.erase(key) != 0; }
    const std::map<uint8_t, uint32_t>& Routes() const { return routes_; }

    // The lane of a clip whose buffer id the caller asked for, or 0.
    void AddClip(uint32_t bufferId, uint32_t laneId) { clips_[bufferId] = laneId; }
    uint32_t ClipLane(uint32_t bufferId) const {
        auto found = clips_.find(bufferId);
        return found == clips_.end() ? 0 : found->second;
    }
    const std::map<uint32_t, uint32_t>& Clips() const { return clips_; }

    // Whether render hosts record their inputs and outputs: every host follows, and the caller makes new
    // ones follow.
    bool AudioLogging() const { return audioLogging_; }
    void SetAudioLogging(bool on);

    // Forgets every lane, every clip and the default lane; the routes stay.
    void Clear();

private:
    OutputMap outputs_;
    InputMap inputs_;
    uint32_t defaultOutput_ = 0;
    std::map<uint8_t, uint32_t> routes_;  // payload flags byte -> output lane
    std::map<uint32_t, uint32_t> clips_;  // clip buffer id -> output lane
    bool audioLogging_ = false;
};
