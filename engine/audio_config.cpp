/*
 * Builds the engine's fixed configuration: both lanes at 16000 Hz with 960-sample packets of three
 * 320-sample frames, plus the server link's intervals, counts and rotation limits.
 */
#include "engine/audio_config.h"

AudioConfig DefaultAudioConfig() {
    AudioConfig config{};
    config.output_format = {16000, 960, 320, 3};
    config.input_format = {16000, 960, 320, 3};
    config.transmit_rate = 16000;
    config.nat_interval = 5;
    config.ping_interval = 2;
    config.resync_hold = 5;
    config.ping_count = 3;
    config.nat_count = 3;
    config.pref_chans = 3;
    config.max_rotation_speed = 450.0f;
    config.rotation_decay_time = 0.18f;
    config.talker_decay_rate = 1024.0f;
    return config;
}
