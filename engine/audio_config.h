#pragma once
// The audio engine's fixed configuration: formats, rates and the schedules of the audio-server link.

#include <cstdint>

struct AudioLaneFormat {
    uint32_t rate;
    uint32_t samples_per_packet;
    uint32_t samples_per_frame;
    uint32_t frames_per_packet;
};

struct AudioConfig {
    AudioLaneFormat output_format;  // samples_per_packet: render block and concealment block
    AudioLaneFormat input_format;   // samples_per_packet: fader length and microphone-test frame
    uint32_t transmit_rate;         // codec rate of sent payloads, the only rate accepted on receipt
    uint32_t nat_interval;          // s
    uint32_t ping_interval;         // s
    uint32_t resync_hold;           // s
    uint32_t ping_count;            // unanswered pings after which ping reads 9999
    uint32_t nat_count;             // unanswered keep-alives after which the server counts as lost
    uint32_t pref_chans;
    float max_rotation_speed;       // degrees per second
    float rotation_decay_time;      // s
    float talker_decay_rate;        // level units per second
};

AudioConfig DefaultAudioConfig();
