// The log size and audio-logging settings, and the client state dump: its text, its names, its archive of
// the engines' audio logs (read back with Python's zipfile and wave), and its release.

#include "audio/files/wav_output.h"
#include "client/client_state_dump.h"
#include "client/client_text.h"
#include "client/result_codes.h"
#include "foundation/memory_file.h"
#include "tests/client/client_fixture.h"
#include "tests/support/external_tool.h"

#include <cctype>
#include <string>
#include <vector>

namespace clienttest {
namespace {

// A 16-bit WAV file of the samples, made by the project's own writer in memory.
std::string WavBytes(int32_t rate, int32_t channels, const std::vector<float>& samples) {
    // The writer targets a MemoryFile, so the WAV bytes are produced without touching the disk and
    // are copied out at the end.
    MemoryFile file;
    WavOutput wav(rate, channels, "log.wav", &file);
    // The count passed is frames, not samples: four stereo samples make 4 / 2 = 2 frames, and
    // integer division drops any trailing sample that does not fill a frame.
    wav.WriteInterleavedFloat(samples.data(), static_cast<int32_t>(samples.size()) / channels);
    // Close comes before the copy so that whatever the writer finishes on closing is part of the
    // returned bytes.
    wav.Close();
    return std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize());
}

// The archive as Python reads it: testzip()'s verdict, then per entry its name and, through wave, the
// channels, rate, sample width, frame count and the frames in hexadecimal.
const char* kReadArchive =
    "import sys, io, zipfile, wave\n"
    "z = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))\n"
    "print('clean' if z.testzip() is None else 'bad')\n"
    "for name in z.namelist():\n"
    "    w = wave.open(io.BytesIO(z.read(name)))\n"
    "    print(name, w.getnchannels(), w.getframerate(), w.getsampwidth(), w.getnframes(),\n"
    "          w.readframes(w.getnframes()).hex())\n";

// Each test starts with a client initialised on a free port and may hold one state dump in the
// dump field, which TearDown releases before the base teardown.
class Diagnostics : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        InitialiseOnFreePort();
    }
    void TearDown() override {
        // Tests that release a dump themselves must set dump back to nullptr, or it would be
        // deleted a second time here.
        if (dump != nullptr) ZEL_client::DeleteStateDump(dump);
        ClientTest::TearDown();
    }

    // The length comes from text_size rather than a terminating NUL, so this copy is exact even if
    // the text held a NUL.
    std::string Text() const { return std::string(dump->text, dump->text_size); }

    // The client lines of the dump, as they must stand, up to the rooms.
    std::string ClientLines(const std::string& textName, size_t rooms) {
        // The settings are read from the client, so the expected device lines follow whatever
        // input device it holds rather than fixed values.
        const ZEL_client::NewRoomSettings settings = client->SettingsForNewRooms();
        std::string text = "ZELClient State Dump " + textName + "\n\n";
        text += "ZEL_VERSION = 1.3.0\n";
        text += "client_data.app_version = 1.3.0\n";
        text += "client_data.connection_port = " + std::to_string(port) + "\n";
        text += "client_data.have_input_device_id = " + std::to_string(settings.have_input_device_id) + "\n";
        text += "client_data.input_device_id = " + DeviceGUIDText(settings.input_device_id) + "\n";
        text += "client_data.input_sub_device = " + std::to_string(settings.input_sub_device) + "\n";
        text += "client_data.game_name_short = Game\n";
        text += "client_data.game_name_full = The Game\n";
        text += "client_data.state = 1\n";
        // Only the header line of the room list is built here; callers append each room's own
        // section after it.
        text += "client_data.rooms (size=" + std::to_string(rooms) + ")\n";
        return text;
    }

    // The two server sections and the blank line that ends them, from the client's attachments.
    std::string ServerLines() {
        std::string text;
        // Both server lists and their lines are built inside one Exclusive call.
        Exclusive([&] {
            const auto servers = client->Attachments(ZEL_client::ServerRole::kRoomServer);
            text += "\nserver_data.room_servers (size=" + std::to_string(servers.size()) + ")\n";
            for (const auto& [key, room] : servers) {
                text += "\tRoomServer " + key.address.ToString() + ":" + std::to_string(key.port) +
                        " WendRoom  = 0x" + DumpAddress(room) + "\n";
            }
            const auto managers = client->Attachments(ZEL_client::ServerRole::kRoomManager);
            text += "\nserver_data.room_managers (size=" + std::to_string(managers.size()) + ")\n";
            for (const auto& [key, room] : managers) {
                text += "\tRoomManager " + key.address.ToString() + ":" + std::to_string(key.port) +
                        " WendRoom = 0x" + DumpAddress(room) + "\n";
            }
        });
        // The extra newline is the blank line that closes the last section.
        return text + "\n";
    }

    ZEL_StateDump* dump = nullptr;
};

TEST_F(Diagnostics, LoggingLinesReachTheClientLogAndEveryEngine) {
    const uint16_t a = JoinNumbered(1);
    const uint16_t b = JoinNumbered(2);
    const uint16_t c = JoinNumbered(3);
    MarkFailed(b);
    // Engine a refuses the size and engine b is marked failed, so the loop checks that neither a
    // refusal nor a failed room stops the setting from reaching every engine.
    Engine(a)->answers["SetLoggingSize"] = ICE_INVALID_PARAMETER;
    // Each level keeps the integer part of lines x 0.7 (in single precision).
    for (const auto& [lines, kept] : {std::pair{200u, 139u}, std::pair{0u, 0u}}) {
        // A refusal from one engine still leaves the call returning ZEL_NO_ERROR.
        EXPECT_EQ(client->SetLoggingLines(lines), ZEL_NO_ERROR);
        EXPECT_EQ(client->SettingsForNewRooms().log_lines, lines);
        EXPECT_EQ(client->LogLinesKept(), kept);
        // Even the refusing engine a records the new value, which shows the client sends it to
        // each engine whatever the earlier answers were.
        for (uint16_t id : {a, b, c}) EXPECT_EQ(Engine(id)->loggingLines, static_cast<int32_t>(lines)) << id;
    }
    // Refusals are logged only.
    EXPECT_EQ(client->LogLinesKept(), 0u);
    EXPECT_EQ(client->SetLoggingLines(1000), ZEL_NO_ERROR);
    // Engine a refuses each of the three calls, for 200, 0 and 1000 lines, and each refusal is
    // logged once, giving 3.
    EXPECT_EQ(log.Count("EnableAudioLogging:ice->SetLoggingSize"), 3u);

    // Rooms joined later take the setting.
    const uint16_t d = JoinNumbered(4);
    // The room joined after the last call starts with 1000 lines, so the client keeps the value
    // for new rooms as well as pushing it to existing ones.
    EXPECT_EQ(Engine(d)->loggingLines, 1000);
}

TEST_F(Diagnostics, AudioLoggingReachesEveryEngine) {
    const uint16_t a = JoinNumbered(1);
    const uint16_t b = JoinNumbered(2);
    EXPECT_FALSE(Engine(a)->audioLogging);
    MarkFailed(a);
    // The failed room a and the refusing room b both end with audio logging on, which the next
    // checks confirm.
    Engine(b)->answers["SetAudioLogging"] = ICE_NOT_STARTED;
    EXPECT_EQ(client->EnableAudioLogging(), ZEL_NO_ERROR);
    EXPECT_TRUE(client->SettingsForNewRooms().audio_logging);
    EXPECT_TRUE(Engine(a)->audioLogging);
    EXPECT_TRUE(Engine(b)->audioLogging);
    // Only engine b refuses, so enabling adds a single log line.
    EXPECT_EQ(log.Count("EnableAudioLogging:ice->SetAudioLogging"), 1u);
    const uint16_t c = JoinNumbered(3);
    EXPECT_TRUE(Engine(c)->audioLogging);

    EXPECT_EQ(client->DisableAudioLogging(), ZEL_NO_ERROR);
    EXPECT_FALSE(client->SettingsForNewRooms().audio_logging);
    for (uint16_t id : {a, b, c}) EXPECT_FALSE(Engine(id)->audioLogging);
    // The disabling line carries the enabling label.
    EXPECT_EQ(log.Count("EnableAudioLogging:ice->SetAudioLogging"), 2u);
}

TEST_F(Diagnostics, DumpWithoutRoomsHasTheClientTheServersTheConnectionAndTheLog) {
    ASSERT_EQ(client->CreateStateDump(&dump), ZEL_NO_ERROR);
    ASSERT_NE(dump, nullptr);

    // "yyyy-mm-dd_HH-MM-SS", "_r", the client's address, "_ZELClient.txt".
    const std::string textName = dump->text_name;
    // The four parts give 19 + 2 + 16 + 14 = 51 characters, so the client's address is written
    // with sixteen characters.
    ASSERT_EQ(textName.size(), 19u + 2 + 16 + 14) << textName;
    const std::string shape = "dddd-dd-dd_dd-dd-dd";
    for (size_t i = 0; i < shape.size(); ++i) {
        // isdigit gets an unsigned char, because passing a negative char value to it is undefined.
        EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(textName[i])) != 0
                                    : textName[i] == shape[i])
            << textName;
    }
    // Everything after the 19-character timestamp is fixed except the address, which must be the
    // client's own.
    EXPECT_EQ(textName.substr(19), "_r" + DumpAddress(client.get()) + "_ZELClient.txt");

    const std::string text = Text();
    // Equal lengths mean the text holds no NUL before its end, so C readers that stop at the first
    // NUL see all of it.
    EXPECT_EQ(text.size(), std::strlen(dump->text));
    const std::string expected = ClientLines(textName, 0) + ServerLines();
    ASSERT_EQ(text.substr(0, expected.size()), expected);

    // Then the connection's state and its log, and the client log behind tabs.
    const size_t logStart = text.find("ZEL log:\n", expected.size());
    ASSERT_NE(logStart, std::string::npos);
    // Nine is the length of the marker, newline included.
    const std::string clientLog = text.substr(logStart + 9);
    ASSERT_FALSE(clientLog.empty());
    EXPECT_EQ(clientLog.back(), '\n');
    size_t lineStart = 0;
    // The check that the log ends in a newline means find never returns npos here; npos + 1 would
    // wrap to 0 and restart the loop.
    while (lineStart < clientLog.size()) {
        EXPECT_EQ(clientLog[lineStart], '\t') << clientLog.substr(lineStart, 60);
        lineStart = clientLog.find('\n', lineStart) + 1;
    }
    EXPECT_NE(clientLog.find("Port " + std::to_string(port) + ", Game, The Game, Version 1.3.0"), std::string::npos);
    // No carriage return is left anywhere, in the client's own lines or in the log.
    EXPECT_EQ(text.find("\r"), std::string::npos);

    // Without rooms or audio logging there is no archive: the name is empty and the size and data
    // are zero and null.
    EXPECT_EQ(dump->zip_name[0], 0);
    EXPECT_EQ(dump->zip_size, 0u);
    EXPECT_EQ(dump->zip_data, nullptr);
}

TEST_F(Diagnostics, DumpCarriesEachRoomItsEngineTextAndTheAudioLogsInAnArchive) {
    const uint16_t a = JoinNumbered(1);
    const uint16_t b = JoinNumbered(2);
    const std::string micWav = WavBytes(16000, 1, {0.25f, -0.5f, 0.0f, 0.125f});
    const std::string spkWav = WavBytes(48000, 2, {0.5f, -0.25f, 0.0f, 0.0f});
    const std::string capWav = WavBytes(11025, 1, {-0.125f});
    // The third field marks the files that go into the archive; only the .wav entries set it.
    Engine(a)->dumpFiles = {{"engine_a.txt", "line one\r\nline two\n", false},
                            {"mic.wav", micWav, true},
                            {"broken.wav", "never read", true},
                            {"spk.wav", spkWav, true}};
    // Index 2 is broken.wav, whose content is never read, so it is missing from the archive below.
    Engine(a)->failingDumpFiles = {2};
    Engine(b)->dumpFiles = {{"cap.wav", capWav, true}, {"engine_b.txt", "alpha\r\r\nbeta", false}};
    // Failed rooms stand still, so their text can be foreseen.
    MarkFailed(a);
    MarkFailed(b);

    // Audio logging off: the engines are asked for their dumps without audio logs, and no archive is made.
    ASSERT_EQ(client->CreateStateDump(&dump), ZEL_NO_ERROR);
    // The flag records whether the engine was asked to include audio logs; it was not, since audio
    // logging is still off.
    EXPECT_EQ(Engine(a)->dumpRequests, std::vector<bool>{false});
    EXPECT_EQ(dump->zip_size, 0u);
    EXPECT_EQ(dump->zip_data, nullptr);
    ZEL_client::DeleteStateDump(dump);
    // Reset so that TearDown does not release this dump a second time.
    dump = nullptr;

    ASSERT_EQ(client->EnableAudioLogging(), ZEL_NO_ERROR);
    ASSERT_EQ(client->CreateStateDump(&dump), ZEL_NO_ERROR);
    // The second request, made after audio logging was enabled, is the first that asks for audio
    // logs.
    EXPECT_EQ(Engine(b)->dumpRequests, (std::vector<bool>{false, true}));

    const std::string textName = dump->text_name;
    std::string expected = ClientLines(textName, 2);
    expected += "\nRoom id " + std::to_string(a) + ", WendRoom = 0x" + DumpAddress(Room(a)) + "\n";
    expected += Room(a)->ToText("\t");
    // Each CRLF becomes a plain newline, and the file's trailing newline leaves one empty tabbed
    // line before the closing blank lines.
    expected += "\n\tengine_a.txt:\n\tline one\n\tline two\n\t\n\n\n";
    expected += "\nRoom id " + std::to_string(b) + ", WendRoom = 0x" + DumpAddress(Room(b)) + "\n";
    expected += Room(b)->ToText("\t");
    // Only the carriage return directly before the line feed goes, so alpha keeps one and beta,
    // with no final newline, gains none.
    expected += "\n\tengine_b.txt:\n\talpha\r\n\tbeta\n\n\n";
    expected += ServerLines();
    const std::string text = Text();
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_EQ(log.Count("CreateStateDump:ice->DumpState"), 1u);

    // The names share the time and the address.
    const std::string zipName = dump->zip_name;
    ASSERT_GE(zipName.size(), 4u);
    // The names differ only in the four-character extension, so both share the time and the
    // address.
    EXPECT_EQ(zipName.substr(0, zipName.size() - 4), textName.substr(0, textName.size() - 4));
    EXPECT_EQ(zipName.substr(zipName.size() - 14), "_ZELClient.zip");

    ASSERT_NE(dump->zip_data, nullptr);
    const std::string archive(static_cast<const char*>(dump->zip_data), dump->zip_size);
    // The archive is fed to Python on standard input, and its reading is compared as text.
    const auto read = zeltest::RunPython(kReadArchive, archive);
    ASSERT_EQ(read.exitCode, 0) << read.output;
    const std::string roomA = "Room " + std::to_string(a) + "/";
    const std::string roomB = "Room " + std::to_string(b) + "/";
    EXPECT_EQ(read.output, "clean\n" +
                               roomA + "mic.wav 1 16000 2 4 002000c000000010\n" +
                               roomA + "spk.wav 2 48000 2 2 004000e000000000\n" +
                               roomB + "cap.wav 1 11025 2 1 00f0\n");
}

TEST_F(Diagnostics, DumpShowsNoTokenWhole) {
    TokenSpec spec;
    const std::string tokenText = TokenText(spec);
    uint16_t id = 0;
    ASSERT_EQ(Join(spec, &id), ZEL_NO_ERROR);
    ASSERT_EQ(client->CreateStateDump(&dump), ZEL_NO_ERROR);
    const std::string text = Text();
    EXPECT_NE(text.find("Room id " + std::to_string(id)), std::string::npos);
    EXPECT_EQ(text.find(tokenText), std::string::npos);
    EXPECT_EQ(text.find(tokenText.substr(0, 9)), std::string::npos);  // the log keeps only eight characters
    EXPECT_EQ(text.find("SECRET-SIGNATURE-BYTES"), std::string::npos);
    // Neither the readable token text nor its serialised form may appear anywhere in the dump.
    EXPECT_EQ(text.find(MakeToken(spec).Serialise()), std::string::npos);
}

TEST_F(Diagnostics, FailuresAndRelease) {
    // A null out-pointer is refused before any dump is built, and releasing null is refused in the
    // same way.
    EXPECT_EQ(client->CreateStateDump(nullptr), ZEL_NULL_PARAMETER);
    EXPECT_EQ(ZEL_client::DeleteStateDump(nullptr), ZEL_NULL_PARAMETER);

    // A dump outlives the client's initialisation and is released afterwards.
    ZEL_StateDump* kept = nullptr;
    ASSERT_EQ(client->CreateStateDump(&kept), ZEL_NO_ERROR);
    client->RunShutdown();
    // The dump was made before the shutdown and can still be released after it.
    EXPECT_EQ(ZEL_client::DeleteStateDump(kept), ZEL_NO_ERROR);

    ZEL_StateDump* none = nullptr;
    // After shutdown the call fails and leaves the out-pointer untouched at nullptr.
    EXPECT_EQ(client->CreateStateDump(&none), ZEL_NOT_INITIALISED);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(client->SetLoggingLines(5), ZEL_NOT_INITIALISED);
    EXPECT_EQ(client->EnableAudioLogging(), ZEL_NOT_INITIALISED);
    EXPECT_EQ(client->DisableAudioLogging(), ZEL_NOT_INITIALISED);
}

// Every line gets a leading tab, and a trailing newline or an empty file yields one more empty
// tabbed line. Only a carriage return directly before a line feed is dropped; any other is kept.
TEST(StateDumpText, EngineTextFilesAreTabbedLineByLine) {
    const struct {
        std::string file;
        std::string lines;
    } cases[] = {
        {"", "\t\n"},
        {"one", "\tone\n"},
        {"one\n", "\tone\n\t\n"},
        {"a\r\nb\r\n", "\ta\n\tb\n\t\n"},
        {"a\r\r\n\rb", "\ta\r\n\t\rb\n"},
        {"\n\n", "\t\n\t\n\t\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendEngineTextFile(out, "e.txt", c.file.data(), static_cast<uint32_t>(c.file.size()));
        // Each file is framed by a blank line and a tabbed name line before it and two newlines
        // after it.
        EXPECT_EQ(out, "\n\te.txt:\n" + c.lines + "\n\n") << c.file;
    }
    EXPECT_TRUE(IsTextDumpFile("dump.txt"));
    EXPECT_FALSE(IsTextDumpFile("dump.txt.wav"));
    // A name must end in ".txt" to count as a text file; a bare "txt" without the dot does not.
    EXPECT_FALSE(IsTextDumpFile("txt"));
    // The epoch gives the timestamp pattern itself: date and time joined by an underscore, with
    // dashes inside each part.
    EXPECT_EQ(StateDumpTime(0), "1970-01-01_00-00-00");
    EXPECT_EQ(StateDumpTime(1700000000), "2023-11-14_22-13-20");
}

}  // namespace
}  // namespace clienttest
