// Texts from the game and from a room token reach the client's log and its state dump with their control
// characters escaped: a line break in a player's name or in a device identifier's tag cannot forge a log
// line of its own.

#include "tests/client/client_fixture.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace clienttest {
namespace {

constexpr const char* kForged = "1800000000.000 CRITICAL [ZEL_Forged]: forged line";

// Every line of the texts, split at line breaks, with the leading tabs and blanks a dump indents by dropped.
std::vector<std::string> LinesOf(const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    for (const std::string& text : texts) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line.substr(std::min(line.find_first_not_of("\t "), line.size())));
        }
    }
    return lines;
}

using OutsideTexts = ClientTest;

TEST_F(OutsideTexts, ForgedLinesStayInsideTheLinesThatCarryThem) {
    const std::string forged = kForged;
    const std::string shortName = "G\n" + forged.substr(0, 10);
    const std::string fullName = "Full\n" + forged;
    const std::string appVersion = "1.3.0\n" + forged;
    const std::string playerName = "Bob\n" + forged;
    ZEL_Config config{};
    config.game_name_short = shortName.c_str();
    config.game_name_full = fullName.c_str();
    ASSERT_EQ(client->RunInitialise(&config, appVersion.c_str()), ZEL_NO_ERROR);
    // Kept before any room, and given to the room joined next: its tag breaks the line, its digits follow.
    ZEL_DeviceGUID mic{};
    std::memcpy(mic.bytes, "x\n18", 4);
    ASSERT_EQ(client->ConfigureAudioInput(mic, 0), ZEL_NO_ERROR);
    TokenSpec spec;
    spec.clientVersion = "1.3.0\r\n" + forged;
    uint16_t id = 0;
    ASSERT_EQ(client->RunJoinRoom(TokenText(spec).c_str(), 77, playerName.c_str(), 0, &id), ZEL_NO_ERROR);

    const std::string escaped = "\\n1800000000.000 CRITICAL [ZEL_Forged]: forged line";
    std::vector<std::string> logTexts;
    for (const auto& [level, text] : log.Lines()) logTexts.push_back(text);
    for (const std::string& line : LinesOf(logTexts)) EXPECT_NE(line.rfind("1800000000.000", 0), 0u) << line;
    EXPECT_EQ(log.Count("; name Bob" + escaped + "; audio port 0"), 1u);
    EXPECT_EQ(log.Count("Port 0, G\\n1800000000, Full" + escaped + ", Version 1.3.0" + escaped), 1u);
    EXPECT_EQ(log.Count("Token client version: 1.3.0\\x0D" + escaped + " is not the same as this DLL version: "
                        "1.3.0. Or the app version: 1.3.0" + escaped),
              1u);

    ZEL_StateDump* dump = nullptr;
    ASSERT_EQ(client->CreateStateDump(&dump), ZEL_NO_ERROR);
    const std::string text(dump->text, dump->text_size);
    ZEL_client::DeleteStateDump(dump);
    for (const std::string& line : LinesOf({text})) EXPECT_NE(line.rfind("1800000000", 0), 0u) << line;
    const std::string micText = "x\\n18" + std::string(40, '0');
    for (const std::string& line : {"client_data.app_version = 1.3.0" + escaped,
                                    "client_data.game_name_short = " + std::string("G\\n1800000000"),
                                    "client_data.game_name_full = Full" + escaped,
                                    "\tgame_player_name = Bob" + escaped,
                                    "\t\tclient_version = 1.3.0\\x0D" + escaped,
                                    "client_data.input_device_id = " + micText, "\tmic_id = " + micText}) {
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace clienttest
