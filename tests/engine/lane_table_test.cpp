// The engine's record of its lanes on its own: removal with the default lane and the clips, routes, the
// lane of a device, and audio logging of old and new render hosts.
#include "engine/lane_table.h"

#include "engine/device_manager.h"
#include "render/render_host.h"

#include <gtest/gtest.h>

namespace {

// Builds an output entry that owns a new RenderHost set to output mode 2; each call gives a
// separate host, and AddOutput takes the entry by move.
OutputLaneEntry HostedLane() {
    OutputLaneEntry entry;
    entry.render_host = std::make_unique<RenderHost>();
    entry.render_host->SetOutputMode(2);
    return entry;
}

// Removing a lane drops the clips that point at it and clears the default only when the default is
// that lane; routes are not touched, so route 3 still names lane 2 after lane 2 is gone.
TEST(LaneTablePart, RemovingALaneTakesItsClipsAndTheDefaultWithIt) {
    LaneTable table;
    table.AddOutput(1, HostedLane());
    table.AddOutput(2, HostedLane());
    table.SetDefaultOutput(2);
    table.AddClip(100, 1);
    table.AddClip(101, 2);
    table.AddClip(102, 2);
    table.SetRoute(3, 2);

    table.RemoveOutput(1);
    EXPECT_EQ(table.OutputIds(), std::vector<uint32_t>{2});
    EXPECT_EQ(table.DefaultOutput(), 2u) << "another lane's removal leaves the default";
    EXPECT_EQ(table.Clips(), (std::map<uint32_t, uint32_t>{{101, 2}, {102, 2}}));
    // A clip that is no longer recorded reads as lane 0.
    EXPECT_EQ(table.ClipLane(100), 0u);

    table.RemoveOutput(2);
    EXPECT_EQ(table.DefaultOutput(), 0u);
    EXPECT_FALSE(table.DefaultOutputExists());
    EXPECT_TRUE(table.Clips().empty());
    EXPECT_EQ(table.Routes(), (std::map<uint8_t, uint32_t>{{3, 2}})) << "routes stay until removed";
}

// LaneFor returns the stream's route when one is set, else the default id: stream 3 has no route
// and gets 4.
TEST(LaneTablePart, StreamsPlayOnTheirRouteElseOnTheDefault) {
    LaneTable table;
    table.AddOutput(4, HostedLane());
    table.AddOutput(5, HostedLane());
    table.SetDefaultOutput(4);
    table.SetRoute(2, 5);
    EXPECT_EQ(table.LaneFor(0), 4u);
    EXPECT_EQ(table.LaneFor(2), 5u);
    EXPECT_EQ(table.LaneFor(3), 4u);
    EXPECT_TRUE(table.RemoveRoute(2));
    EXPECT_FALSE(table.RemoveRoute(2)) << "nothing left to remove";
    EXPECT_EQ(table.LaneFor(2), 4u);
    // Lane 9 was never added, yet LaneFor hands it out; only DefaultOutputExists tells the two
    // apart.
    table.SetDefaultOutput(9);
    EXPECT_EQ(table.LaneFor(0), 9u) << "the default is named, whether or not it stands";
    EXPECT_FALSE(table.DefaultOutputExists());
}

TEST(LaneTablePart, TheLaneOfADeviceIsOneTheDeviceManagerGave) {
    LaneTable table;
    WendClientPrivate::OutputLane deviceLane;
    OutputLaneEntry held = HostedLane();
    held.lane = &deviceLane;
    held.device_index = 7;
    table.AddOutput(12, std::move(held));
    OutputLaneEntry bare = HostedLane();
    bare.device_index = 8;  // no device manager lane: not a device's lane
    table.AddOutput(13, std::move(bare));

    // OutputOnDevice matches on both the device index and a non-null device manager lane, writes
    // the matching id through its second argument, and returns the same entry as Output.
    uint32_t id = 0;
    EXPECT_EQ(table.OutputOnDevice(7, &id), table.Output(12));
    EXPECT_EQ(id, 12u);
    EXPECT_EQ(table.OutputOnDevice(8, &id), nullptr);
    EXPECT_EQ(table.OutputOnDevice(9, &id), nullptr);
    EXPECT_EQ(table.Output(14), nullptr);
}

TEST(LaneTablePart, InputLanesStartSendingAndClearForgetsAll) {
    LaneTable table;
    // AddInput on an id already present resets the entry instead of keeping it, so the paused flag
    // set here is gone after the second call.
    InputLaneEntry& entry = table.AddInput(3, nullptr);
    entry.pause_send_audio = true;
    table.AddInput(3, nullptr);
    EXPECT_FALSE(table.Input(3)->pause_send_audio) << "a lane added again sends again";
    EXPECT_EQ(table.Input(4), nullptr);
    table.AddOutput(1, HostedLane());
    table.SetDefaultOutput(1);
    table.AddClip(5, 1);
    table.SetRoute(2, 1);
    // Clear empties outputs, inputs and clips and sets the default to 0, but the single route
    // survives.
    table.Clear();
    EXPECT_TRUE(table.Outputs().empty());
    EXPECT_TRUE(table.Inputs().empty());
    EXPECT_TRUE(table.Clips().empty());
    EXPECT_EQ(table.DefaultOutput(), 0u);
    EXPECT_EQ(table.Routes().size(), 1u);
}

TEST(LaneTablePart, AudioLoggingSwitchesEveryHost) {
    LaneTable table;
    table.AddOutput(1, HostedLane());
    // SetAudioLogging is called with one lane that has no render host; the test passes only if
    // that lane is passed over while the hosted lane gets both input and output logging.
    table.AddOutput(2, OutputLaneEntry{});  // a lane without a host is passed over
    table.SetAudioLogging(true);
    EXPECT_TRUE(table.AudioLogging());
    EXPECT_TRUE(table.Output(1)->render_host->IsInputLogging());
    EXPECT_TRUE(table.Output(1)->render_host->IsOutputLogging());
    table.SetAudioLogging(false);
    EXPECT_FALSE(table.Output(1)->render_host->IsInputLogging());
    EXPECT_FALSE(table.Output(1)->render_host->IsOutputLogging());
}

}  // namespace
