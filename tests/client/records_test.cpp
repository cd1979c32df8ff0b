// The records that cross the exported interface, as C, C++ and Python's ctypes lay them out.

#include "client/zel.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <sstream>
#include <string>

extern "C" {
// This must match records_layout.c member for member, because the C table is read through this
// declaration.
struct zel_c_layout_entry {
    const char* name;
    size_t value;
};
const zel_c_layout_entry* zel_c_layout(size_t* count);
}

namespace {

// The documented sizes and offsets; the pointer fields are 8 bytes here.
const std::map<std::string, size_t> kDocumented = {
    {"ZEL_Config", 24},
    {"ZEL_Config.port", 0},
    {"ZEL_Config.game_name_short", 8},
    {"ZEL_Config.game_name_full", 16},
    {"ZEL_InputDeviceInfo", 292},
    {"ZEL_InputDeviceInfo.id", 0},
    {"ZEL_InputDeviceInfo.subdevice", 24},
    {"ZEL_InputDeviceInfo.name", 28},
    {"ZEL_InputDeviceInfo.device_flag", 284},
    {"ZEL_InputDeviceInfo.fake", 288},
    {"ZEL_OutputDeviceInfo", 296},
    {"ZEL_OutputDeviceInfo.render_type", 292},
    {"ZEL_RoomStats", 60},
    {"ZEL_RoomStats.status", 0},
    {"ZEL_RoomStats.last_error", 4},
    {"ZEL_RoomStats.connection_port", 8},
    {"ZEL_RoomStats.local_port", 10},
    {"ZEL_RoomStats.talking_volume", 12},
    {"ZEL_RoomStats.mic_volume_down", 16},
    {"ZEL_RoomStats.input_level", 20},
    {"ZEL_RoomStats.channel_count", 24},
    {"ZEL_RoomStats.output_levels", 28},
    {"ZEL_StateDump", 544},
    {"ZEL_StateDump.text_name", 0},
    {"ZEL_StateDump.text_size", 256},
    {"ZEL_StateDump.text", 264},
    {"ZEL_StateDump.zip_name", 272},
    {"ZEL_StateDump.zip_size", 528},
    {"ZEL_StateDump.zip_data", 536},
};

// Equal counts, plus each C name found in the table, mean no entry is missing, extra or renamed.
TEST(Records, CCompilerLaysThemOutAsDocumented) {
    size_t count = 0;
    const zel_c_layout_entry* entries = zel_c_layout(&count);
    ASSERT_EQ(count, kDocumented.size());
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(entries[i].name);
        // An unknown name stops the test here, before at() could throw.
        ASSERT_EQ(kDocumented.count(entries[i].name), 1u);
        EXPECT_EQ(entries[i].value, kDocumented.at(entries[i].name));
    }
}

// The script prints one "name value" line per size and offset. Its explicit padding field is not
// printed.
TEST(Records, PythonCtypesAgrees) {
    if (!zeltest::HaveProgram("python3")) GTEST_SKIP() << "python3 not found";
    // The records declared independently with ctypes' native alignment rules.
    const char* script = R"PY(
import ctypes as c
class Guid(c.Structure): _fields_ = [("bytes", c.c_uint8 * 24)]
class ZEL_Config(c.Structure):
    _fields_ = [("port", c.c_uint16), ("game_name_short", c.c_char_p), ("game_name_full", c.c_char_p)]
input_fields = [("id", Guid), ("subdevice", c.c_uint32), ("name", c.c_char * 256),
                ("device_flag", c.c_uint32), ("fake", c.c_uint32)]
class ZEL_InputDeviceInfo(c.Structure): _fields_ = input_fields
class ZEL_OutputDeviceInfo(c.Structure): _fields_ = input_fields + [("render_type", c.c_int32)]
class ZEL_RoomStats(c.Structure):
    _fields_ = [("status", c.c_int32), ("last_error", c.c_int32), ("connection_port", c.c_uint16),
                ("local_port", c.c_uint16), ("talking_volume", c.c_uint8), ("padding", c.c_uint8 * 3),
                ("mic_volume_down", c.c_int32), ("input_level", c.c_float), ("channel_count", c.c_int32),
                ("output_levels", c.c_float * 8)]
class ZEL_StateDump(c.Structure):
    _fields_ = [("text_name", c.c_char * 256), ("text_size", c.c_uint32), ("text", c.c_char_p),
                ("zip_name", c.c_char * 256), ("zip_size", c.c_uint32), ("zip_data", c.c_void_p)]
for record in (ZEL_Config, ZEL_InputDeviceInfo, ZEL_OutputDeviceInfo, ZEL_RoomStats, ZEL_StateDump):
    print(record.__name__, c.sizeof(record))
    for name, _ in record._fields_:
        if name != "padding":
            print(record.__name__ + "." + name, getattr(record, name).offset)
)PY";
    // A nonzero exit, such as an error in the script, fails the test before any output is read.
    const zeltest::ToolResult result = zeltest::RunPython(script);
    ASSERT_EQ(result.exitCode, 0);
    std::istringstream lines(result.output);
    std::string name;
    size_t value = 0;
    size_t matched = 0;
    // Each line splits into two tokens because names have no spaces. For example,
    // ZEL_StateDump.text is at 264: the 256-byte name plus the 4-byte size, padded to the
    // pointer's 8-byte alignment.
    while (lines >> name >> value) {
        SCOPED_TRACE(name);
        const auto documented = kDocumented.find(name);
        // ZEL_OutputDeviceInfo prints its input fields under its own name, for example
        // "ZEL_OutputDeviceInfo.id". Those names are not in the table, so they are skipped.
        if (documented == kDocumented.end()) continue;  // the output record repeats the input fields
        EXPECT_EQ(value, documented->second);
        ++matched;
    }
    // 29 matches means every documented size and offset was printed and checked exactly once.
    EXPECT_EQ(matched, kDocumented.size());
}

}  // namespace
