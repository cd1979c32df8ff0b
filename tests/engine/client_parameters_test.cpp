// The client engine's parameter table as the companion application sees it: a Python companion on the
// "DovuzOder" link queries every key, changes parameters and reads them back, and reconnects; the table's
// defaults on an engine without lanes; the voice socket's port set over the link before the engine starts.

#include "audio/devices/os_description.h"
#include "engine/client_facade.h"
#include "engine/device_manager.h"
#include "engine/ice_client_impl.h"
#include "foundation/memory_file.h"
#include "platform/clock.h"
#include "platform/virtual_sound_card.h"
#include "tests/engine/companion.h"
#include "tests/support/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using WendClientPrivate::ICEClientImpl;
using WendClientPrivate::ICEClientWithLink;

using zeltest::FreeUdpPort;

// The names of the plain files in a folder; none when it does not exist.
std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload leaves the iterator at its end when the folder is missing, so a
    // missing folder gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    return names;
}

std::string ExecutablePath() {
    char path[1000];
    // readlink does not terminate the buffer, so only the n bytes it reports are used. On failure
    // n is -1, and the empty string that results would not match the engine's applicationname
    // reply.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// Queries, changes and typed replies, written from the link's message layout.
const char* kParameterHelpers = R"PY(
def typed(msg):
    m = unscramble(msg)
    if m[1] == 8:
        return "version %d" % struct.unpack(">I", m[2:6])[0]
    n, i = read_varint(m, 2)
    key = m[i:i + n].decode()
    kind, p = m[i + n], m[i + n + 1:]
    if kind == 1:
        return "%s int %d" % (key, struct.unpack(">i", p)[0])
    if kind == 2:
        l, j = read_varint(p, 0)
        return "%s str %s" % (key, p[j:j + l].decode("latin-1").replace("\n", "|"))
    if kind == 3:
        return "%s ip %d.%d.%d.%d" % ((key,) + tuple(p))
    if kind == 4:
        return "%s bool %d" % (key, struct.unpack(">I", p)[0])
    if kind == 5:
        return "%s float %g" % (key, struct.unpack(">f", p)[0])
    return "%s none %s" % (key, p.hex())

def query(c, key):
    send_msg(c, link(1, string(key.encode())))
    print(typed(recv_msg(c)))

def change(c, key, kind, payload):
    send_msg(c, link(3, string(key.encode()) + bytes([kind]) + payload + b"\x00"))

STR, INT, IP, BOOL, FLOAT = 2, 1, 3, 4, 5
def s(text): return string(text.encode())
def i32(v): return struct.pack(">i", v)
def f32(v): return struct.pack(">f", v)
)PY";

// Every key is queried in this order. The last three show that a key differing only in case, an
// unknown key and the empty key all answer with kind none and no payload.
const std::vector<std::string> kEveryKey = {
    "version", "ASname", "GSname", "playername", "volume", "halvoheadphone", "GSconnected", "ASconnected",
    "applicationPID", "applicationname", "yaw", "talking", "ASip", "ASport", "ping", "localport", "enginetype",
    "rate", "codecid", "codec", "codecs", "bytein", "byteout", "playerid", "silencedetection", "loopback", "P2P",
    "alwayssend", "uptime", "gamename", "gamename_short", "gamename_full", "mute", "mutemic", "echoadapt",
    "echosupression", "cleanNoiseLevel", "cleanEchoLevel", "cleanAGCGain", "cleanVoiceLevel", "cleanRefLevel",
    "cleanInLevel", "cleanOutLevel", "vad", "audiologging", "statedump", "gameicon", "Version", "nosuch", ""};

// The fixture installs a virtual card, makes two NULL fake devices (true marks the input) and
// initialises the system. The destructor undoes these in reverse. folder is the first member, so
// XDG_RUNTIME_DIR already points at the fresh directory when the constructor body runs.
class ParameterTable : public ::testing::Test {
protected:
    ParameterTable() : previous(platform::SetSoundSystem(&card)) {
        EXPECT_EQ(ICEClient_CreateFakeNULLDevice(&input, "Parameter mic", true), ICE_NO_ERROR);
        EXPECT_EQ(ICEClient_CreateFakeNULLDevice(&output, "Parameter speakers", false), ICE_NO_ERROR);
        EXPECT_EQ(ICEClient_InitSystem(), ICE_NO_ERROR);
    }
    ~ParameterTable() override {
        ICEClient_ShutdownSystem();
        ICEClient_DestroyFakeDevice(input);
        ICEClient_DestroyFakeDevice(output);
        platform::SetSoundSystem(previous);
    }

    // A started client engine on the NULL devices, its spatial path rendering 5.1; no tick runs.
    ICEClientImpl* StartedClient() {
        // The cast reaches the implementation's setters. The result is not null-checked; it relies
        // on the InitSystem in the constructor.
        auto* client = static_cast<ICEClientImpl*>(CreateICEClient());
        ICEConfig config;
        config.game_name_short = "GameS";
        config.game_name_full = "Game Full Name";
        EXPECT_EQ(client->Configure(&config, 0), ICE_NO_ERROR);
        EXPECT_EQ(client->SetDevice(PATH_INPUT, input, 0, 0), ICE_NO_ERROR);
        // One output device serves both the spatial and the walkie-talkie paths with RENDER_51,
        // which is why enginetype first answers "5.1".
        EXPECT_EQ(client->SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, output, 0, RENDER_51), ICE_NO_ERROR);
        EXPECT_EQ(client->Start(), ICE_NO_ERROR);
        return client;
    }

    zeltest::RuntimeFolder folder;
    platform::VirtualSoundCard card;
    platform::SoundSystem* previous;
    DeviceGUID input{}, output{};
};

TEST_F(ParameterTable, CompanionReadsAndChangesEveryParameter) {
    platform::ManualClock clock;
    platform::ScopedClockSource useClock(clock);
    // The manual clock is installed before the client starts, so the start time and uptime read
    // this fixed time.
    clock.SetUnixTime(1700000000, 0);
    ICEClientImpl* client = StartedClient();
    ASSERT_EQ(client->SetName("Ann"), ICE_NO_ERROR);
    ASSERT_EQ(client->SetID(77, 0), ICE_NO_ERROR);
    ASSERT_EQ(client->SetServer("127.0.0.9", 5000), ICE_NO_ERROR);
    ASSERT_EQ(client->SetVolume(PATH_SPATIAL, 0.5f), ICE_NO_ERROR);
    ASSERT_EQ(client->SetRotation(90), ICE_NO_ERROR);
    ASSERT_EQ(client->SetGameIcon("ICON", 4), ICE_NO_ERROR);
    ASSERT_EQ(client->SetEchoSupression(false), ICE_NO_ERROR);
    const ICEStats stats = client->GetStats();
    ASSERT_NE(stats.local_port, 0);
    const uint16_t newPort = FreeUdpPort();
    // 3999 ms truncates to 3 whole seconds, the "uptime int 3" expected below.
    clock.AdvanceMs(3999);  // uptime counts whole seconds

    std::string keys;
    for (const std::string& key : kEveryKey) keys += "\"" + key + "\", ";
    // PATH, NEW_PORT and KEYS become Python assignments ahead of the query helpers, all after the
    // common helpers. The script prints the version message the engine sends on connecting, then
    // one line per query. Changes print nothing; only the queries after them show their effect.
    // After closing, it accepts a second connection to see the engine reconnect and send its
    // version again.
    zeltest::Companion companion("PATH = \"" + folder.Socket("DovuzOder") + "\"\nNEW_PORT = " +
                                 std::to_string(newPort) + "\nKEYS = [" + keys + "]\n" + kParameterHelpers + R"PY(
server = serve(PATH)
c = accept(server)
print(typed(recv_msg(c)))
for key in KEYS:
    query(c, key)
print("-- changes")
change(c, "playername", STR, s("Bo"))
change(c, "codec", STR, s("TCS8"))
query(c, "codecid")
change(c, "codecid", INT, i32(21))
query(c, "codec")
change(c, "codec", STR, s("NOSUCH"))
query(c, "codec")
change(c, "enginetype", STR, s("halvoheadphone"))
query(c, "enginetype")
query(c, "halvoheadphone")
change(c, "enginetype", STR, s("stereo"))
query(c, "enginetype")
change(c, "yaw", INT, i32(45))
change(c, "ASport", INT, i32(6000))
change(c, "playerid", INT, i32(-1))
query(c, "playerid")
change(c, "playerid", INT, i32(99))
change(c, "localport", INT, i32(NEW_PORT))
change(c, "ASip", IP, bytes([127, 0, 0, 7]))
for key in ("mutemic", "mute", "loopback", "P2P", "alwayssend", "echosupression", "audiologging"):
    change(c, key, BOOL, i32(1))
change(c, "silencedetection", BOOL, i32(0))
change(c, "volume", FLOAT, f32(0.25))
change(c, "yaw", STR, s("7"))
change(c, "volume", BOOL, i32(1))
change(c, "rate", INT, i32(8000))
change(c, "nosuch", INT, i32(3))
for key in ("playername", "yaw", "ASport", "playerid", "localport", "ASip", "mutemic", "mute", "loopback", "P2P",
            "alwayssend", "echosupression", "audiologging", "silencedetection", "volume", "rate"):
    query(c, key)
c.close()
c = accept(server)
print(typed(recv_msg(c)))
query(c, "playername")
)PY");
    const auto result = companion.Finish();
    // The script's output is shown on failure, since a Python exception ends it with a nonzero
    // code.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string& output = result.output;
    // The levels of the client engine's input lane, the device manager's first, as its voice processor
    // holds them: three as whole dB toward zero, four as they are.
    auto* devices = GlobalDeviceManager();
    InputLane* lane = devices->FindInputLane(1);
    ASSERT_NE(lane, nullptr);
    // whole truncates toward zero through int, so -42.7 dB gives "-42". real uses %g on the same
    // float widened to double, which is the text Python's "%g" gives for the unpacked value.
    const auto whole = [](const char* key, float dB) { return std::string(key) + " int " + std::to_string(int(dB)) + "\n"; };
    const auto real = [](const char* key, float dB) {
        char text[64];
        std::snprintf(text, sizeof text, "%s float %g\n", key, double(dB));
        return std::string(text);
    };
    const std::string levels = whole("cleanNoiseLevel", devices->GetNoiseLevel(lane)) +
                               whole("cleanEchoLevel", devices->GetEchoLevel(lane)) +
                               whole("cleanAGCGain", devices->GetAGCGain(lane)) +
                               real("cleanVoiceLevel", devices->GetVoiceLevel(lane)) +
                               real("cleanRefLevel", devices->GetRefLevel(lane)) +
                               real("cleanInLevel", devices->GetInLevel(lane)) +
                               real("cleanOutLevel", devices->GetOutLevel(lane));
    const std::string pid = std::to_string(getpid());
    const std::string port = std::to_string(stats.local_port);
    // Outcomes of the changes: "TCS8" makes codecid 20, and codecid 21 brings back TCS16. "NOSUCH"
    // leaves TCS16. "halvoheadphone" sets the engine type, but "stereo" does not replace it. A
    // playerid of -1 is refused, so 77 stays. A value of the wrong kind leaves its key alone: yaw
    // as text stays 45, volume as bool stays 0.25. Rate 8000 is not taken, so it stays 16000.
    EXPECT_EQ(output,
              "version 1\n"
              "version str 0.0.0\n"
              "ASname str \n"
              "GSname str \n"
              "playername str Ann\n"
              "volume float 0.5\n"
              "halvoheadphone bool 0\n"
              "GSconnected bool 0\n"
              "ASconnected bool 0\n"
              "applicationPID int " + pid + "\n"
              "applicationname str " + ExecutablePath() + "\n"
              "yaw int 90\n"
              "talking bool 0\n"
              "ASip ip 127.0.0.9\n"
              "ASport int 5000\n"
              "ping int " + std::to_string(stats.ping) + "\n"
              "localport int " + port + "\n"
              "enginetype str 5.1\n"
              "rate int 16000\n"
              "codecid int 21\n"
              "codec str TCS16\n"
              "codecs str TCS8|TCS16|\n"
              "bytein int " + std::to_string(stats.bytes_in) + "\n"
              "byteout int " + std::to_string(stats.bytes_out) + "\n"
              "playerid int 77\n"
              "silencedetection bool 1\n"
              "loopback bool 0\n"
              "P2P bool 0\n"
              "alwayssend bool 0\n"
              "uptime int 3\n"
              "gamename str GameS\n"
              "gamename_short str GameS\n"
              "gamename_full str Game Full Name\n"
              "mute bool 0\n"
              "mutemic bool 0\n"
              "echoadapt bool 0\n"
              "echosupression bool 0\n"
              + levels +
              "vad bool 0\n"
              "audiologging bool 0\n"
              "statedump bool 0\n"
              "gameicon str ICON\n"
              "Version none \n"
              "nosuch none \n"
              " none \n"
              "-- changes\n"
              "codecid int 20\n"
              "codec str TCS16\n"
              "codec str TCS16\n"
              "enginetype str halvoheadphone\n"
              "halvoheadphone bool 1\n"
              "enginetype str halvoheadphone\n"
              "playerid int 77\n"
              "playername str Bo\n"
              "yaw int 45\n"
              "ASport int 6000\n"
              "playerid int 99\n"
              "localport int " + std::to_string(newPort) + "\n"
              "ASip ip 127.0.0.7\n"
              "mutemic bool 1\n"
              "mute bool 1\n"
              "loopback bool 1\n"
              "P2P bool 1\n"
              "alwayssend bool 1\n"
              "echosupression bool 1\n"
              "audiologging bool 1\n"
              "silencedetection bool 0\n"
              "volume float 0.25\n"
              "rate int 16000\n"
              "version 1\n"
              "playername str Bo\n");

    // The render type went to the client engine's paths, both of which use the device.
    DeviceInfo info{};
    int32_t renderType = 0;
    ASSERT_EQ(client->GetDevice(PATH_WALKIE_TALKIE, &info, &renderType), ICE_NO_ERROR);
    EXPECT_EQ(renderType, RENDER_HEADPHONE);
    // The "localport" change moved the running engine's voice socket to the port chosen before the
    // script ran.
    EXPECT_EQ(client->GetStats().local_port, newPort);
    DestroyICEClient(client);
}

// Without lanes, and before any configuration, the table answers its defaults.
TEST_F(ParameterTable, EngineWithoutLanesAnswersDefaults) {
    ICEClient* client = CreateICEClient();
    ASSERT_NE(client, nullptr);
    // QueryParameter is called directly on the client, with no link connected.
    const auto query = [&](const char* key) { return ICEClientWithLink::QueryParameter(key, client); };
    EXPECT_EQ(query("volume").kind, Link::ValueKind::Float);
    EXPECT_EQ(query("volume").number, 1.0f);
    EXPECT_EQ(query("mute").kind, Link::ValueKind::Bool);
    EXPECT_EQ(query("mute").integer, 0);
    EXPECT_EQ(query("mutemic").integer, 0);
    EXPECT_EQ(query("version").text, "0.0.0");
    EXPECT_EQ(query("playerid").integer, -1);  // the low half of an unset id
    EXPECT_EQ(query("gamename").text, "");
    // Key lookup is case-sensitive: "VOLUME" answers kind None.
    EXPECT_EQ(query("VOLUME").kind, Link::ValueKind::None);

    // A volume set over the link has no lane to go to.
    ICEClientWithLink::SetParameter("volume", Link::Value::Float(0.5f), false, client);
    // The set value is dropped, and the default 1.0 is still answered.
    EXPECT_EQ(query("volume").number, 1.0f);
    DestroyICEClient(client);
}

// Before the engine starts, the link's port goes to the voice socket the client engine holds.
TEST_F(ParameterTable, LocalPortBeforeStartRebindsTheHeldSocket) {
    ICEClient* client = CreateICEClient();
    ICEConfig config;
    ASSERT_EQ(client->Configure(&config, 0), ICE_NO_ERROR);
    const uint16_t port = FreeUdpPort();
    // The port is set after Configure and before Start, and the check after Start shows that Start
    // keeps it.
    ICEClientWithLink::SetParameter("localport", Link::Value::Integer(port), false, client);
    ASSERT_EQ(client->SetDevice(PATH_INPUT, input, 0, 0), ICE_NO_ERROR);
    ASSERT_EQ(client->SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, output, 0, RENDER_MONO), ICE_NO_ERROR);
    ASSERT_EQ(client->Start(), ICE_NO_ERROR);
    EXPECT_EQ(client->GetStats().local_port, port);
    DestroyICEClient(client);
}

// A port in use is no failure: the socket takes another one.
TEST_F(ParameterTable, ConfigureWithAPortInUseBindsAnother) {
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binding to port 0 lets the system choose a free port; getsockname reads it back in network
    // order, and ntohs converts it.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t taken = ntohs(address.sin_port);

    ICEClient* client = CreateICEClient();
    ICEConfig config;
    config.port = taken;
    // Configure still returns ICE_NO_ERROR although the requested port is taken.
    EXPECT_EQ(client->Configure(&config, 0), ICE_NO_ERROR);
    ASSERT_EQ(client->SetDevice(PATH_INPUT, input, 0, 0), ICE_NO_ERROR);
    ASSERT_EQ(client->SetDevice(PATH_SPATIAL | PATH_WALKIE_TALKIE, output, 0, RENDER_MONO), ICE_NO_ERROR);
    ASSERT_EQ(client->Start(), ICE_NO_ERROR);
    const uint16_t bound = client->GetStats().local_port;
    EXPECT_NE(bound, 0);
    EXPECT_NE(bound, taken);
    DestroyICEClient(client);
    // The holder is closed only after the client is destroyed, so the port stays taken through
    // Start.
    close(holder);
}

// The client engine's system information ends with its start time and the operating system.
TEST_F(ParameterTable, SystemInfoEndsWithStartTimeAndSystem) {
    platform::ManualClock clock;
    platform::ScopedClockSource useClock(clock);
    // This time needs more than 32 bits. Its low 32 bits, 0x23456789, are 591751049, the number
    // the tail expects. The clock is set before the client is created.
    clock.SetUnixTime(0x1'2345'6789LL, 0);
    auto* client = static_cast<ICEClientImpl*>(CreateICEClient());
    MemoryFile file;
    ASSERT_TRUE(file.Open("info"));
    client->SystemInfo(&file);
    client->SystemInfo(nullptr);  // writes nothing
    const std::string text(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
    // rfind from position 0 is a starts-with test: the text must begin with this heading.
    ASSERT_EQ(text.rfind("\r\nSystem Info:\r\n", 0), 0u) << text;
    // The low 32 bits of the start time; the operating system's description as it is.
    const std::string tail = "\tstart time: " + std::to_string(0x2345'6789u) + "\r\n\t" + DescribeOperatingSystem() + "\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    DestroyICEClient(client);
}

// "statedump" over a link saves the client engine's log into the library's dump folder.
TEST_F(ParameterTable, StateDumpOverTheLinkSavesTheLog) {
    zeltest::TempDir state;
    const char* old = std::getenv("XDG_STATE_HOME");
    const std::string saved = old ? old : "";
    // The dump folder is looked for under XDG_STATE_HOME, pointed here at a temporary directory.
    // The old value is restored at the end of the test.
    setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    ICEClientImpl* client = StartedClient();
    ICEClientWithLink::SetParameter("statedump", Link::Value::String("yes"), false, client);  // wrong kind
    EXPECT_TRUE(ListFiles(state.path() + "/zel").empty());
    ICEClientWithLink::SetParameter("statedump", Link::Value::Bool(false), false, client);  // the value is ignored
    const std::vector<std::string> files = ListFiles(state.path() + "/zel");
    EXPECT_FALSE(files.empty());
    bool withInfo = false;
    for (const std::string& name : files) {
        // The saved log is recognised by the system information's "\tstart time: " line in some
        // file of the dump folder.
        withInfo |= zeltest::ReadFile(state.path() + "/zel/" + name).find("\tstart time: ") != std::string::npos;
    }
    EXPECT_TRUE(withInfo);
    DestroyICEClient(client);
    // The variable is unset again if it was unset before the test.
    if (old) setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
}

}  // namespace
