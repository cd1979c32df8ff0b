#pragma once
// The audio engine's packet counters and the statistics record its owner reads.

#include "foundation/time_value.h"

#include <array>
#include <cstdint>
#include <string>

struct PacketCounters {
    enum Counter : uint32_t {
        OUT_NAT,
        OUT_AUDIO,
        OUT_TAUDIO,
        OUT_PING,
        OUT_PINGREPLY,
        IN_NATREPLY,
        IN_PING,
        IN_PINGREPLY,
        IN_AUDIO,
        IN_AUDIOP,
        IN_AUDIOM,
        IN_TAUDIO,
        IN_REDIR,
        REJECTED_AUDIOP,
        REJECTED_AUDIOM,
        REJECTED_UNKNOWN,
        LOSS_AUDIO,
        OUT_OF_ORDER_AUDIO,
        REJECTED_SENDER,  // control packets and plain audio from a host that may not send them
        kCount
    };

    std::array<uint32_t, kCount> counts{};
    std::array<TimeValue, kCount> times{};  // of the last change, from the millisecond clock

    // Adds n and stamps the time.
    void Count(Counter counter, uint32_t n = 1);
};

struct EngineStats {
    int32_t ping = 0;    // ms; 9999 after ping_count unanswered pings
    int32_t netin = 0;   // bytes received
    int32_t netout = 0;  // bytes sent
    std::string gs_name;
    std::string as_name;
    uint16_t local_port = 0;
    uint8_t own_level = 0;
    float capture_level = 0.0f;
    uint8_t loud = 0;
    uint32_t own_level_time = 0;      // ms, when the own level was last set
    uint32_t capture_level_time = 0;  // ms, when the capture level and the loud flag were last set
    std::array<float, 8> output_levels{};
    uint32_t output_level_count = 0;
    uint32_t output_level_time = 0;  // ms
};
