/* The record layouts as a C compiler sees them through the public header. */
#include "client/zel.h"

#include <stddef.h>
#include <stdint.h>

/* FIELD joins the record and field names into one literal, for example {"ZEL_Config.port",
   offsetof(ZEL_Config, port)}. SIZE names the record alone with its sizeof. */
#define FIELD(record, field) {#record "." #field, offsetof(record, field)}
#define SIZE(record) {#record, sizeof(record)}

/* records_test.cpp declares the same two members under extern "C" to read this table, so the two
   must stay identical. */
struct zel_c_layout_entry {
    const char* name;
    size_t value;
};

/* The table has 29 entries: 4 for ZEL_Config, 6 for input, 2 for output, 10 for room stats and 7
   for the dump. */
static const struct zel_c_layout_entry kEntries[] = {
    SIZE(ZEL_Config),
    FIELD(ZEL_Config, port),
    FIELD(ZEL_Config, game_name_short),
    FIELD(ZEL_Config, game_name_full),
    SIZE(ZEL_InputDeviceInfo),
    FIELD(ZEL_InputDeviceInfo, id),
    FIELD(ZEL_InputDeviceInfo, subdevice),
    FIELD(ZEL_InputDeviceInfo, name),
    FIELD(ZEL_InputDeviceInfo, device_flag),
    FIELD(ZEL_InputDeviceInfo, fake),
    SIZE(ZEL_OutputDeviceInfo),
    FIELD(ZEL_OutputDeviceInfo, render_type),
    SIZE(ZEL_RoomStats),
    FIELD(ZEL_RoomStats, status),
    FIELD(ZEL_RoomStats, last_error),
    FIELD(ZEL_RoomStats, connection_port),
    FIELD(ZEL_RoomStats, local_port),
    FIELD(ZEL_RoomStats, talking_volume),
    FIELD(ZEL_RoomStats, mic_volume_down),
    FIELD(ZEL_RoomStats, input_level),
    FIELD(ZEL_RoomStats, channel_count),
    FIELD(ZEL_RoomStats, output_levels),
    SIZE(ZEL_StateDump),
    FIELD(ZEL_StateDump, text_name),
    FIELD(ZEL_StateDump, text_size),
    FIELD(ZEL_StateDump, text),
    FIELD(ZEL_StateDump, zip_name),
    FIELD(ZEL_StateDump, zip_size),
    FIELD(ZEL_StateDump, zip_data),
};

/* Writes the entry count through count, which must not be null, and returns the static table,
   which lives for the whole process. */
const struct zel_c_layout_entry* zel_c_layout(size_t* count) {
    *count = sizeof kEntries / sizeof kEntries[0];
    return kEntries;
}
