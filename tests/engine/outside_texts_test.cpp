// Texts from outside reach a client engine's log and its state dump with their control characters escaped:
// the player's name, the game's names, a fake device's name and the file a fake device writes.

#include "tests/engine/ice_client_rig.h"
#include "tests/support/external_tool.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kForgedLine = "1800000000.000 CRITICAL [ZEL_Forged]: forged line";

// Whether any line of the text, its leading tabs and blanks dropped, starts with the forged line's stamp.
bool StartsAForgedLine(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t start = std::min(line.find_first_not_of("\t "), line.size());
        if (line.compare(start, 14, "1800000000.000") == 0) return true;
    }
    return false;
}

using EngineOutsideTexts = ClientRig;

TEST_F(EngineOutsideTexts, LineBreaksInNamesAndFilesAreEscaped) {
    const std::string forged = kForgedLine;
    const std::string escaped = "\\n" + forged;
    TestClient& client = MakeClient();
    zeltest::TempDir folder;
    const std::string path = folder.file("out\n" + forged + ".au");
    DeviceGUID sink{};
    ASSERT_EQ(ICEClient_CreateFakeFileOutputDevice(&sink, "Sink", path.c_str(), -1, false, -1), ICE_NO_ERROR);
    client.SetLoggingSize(1000);
    const std::string fullName = "Full\n" + forged;
    ICEConfig config{0, "G\n1800000000", fullName.c_str()};
    ASSERT_EQ(client.Configure(&config, 0), ICE_NO_ERROR);
    NullDevice("Mic\n" + forged, true);
    ASSERT_EQ(client.Start(), ICE_NO_ERROR);
    ASSERT_EQ(client.SetName(("Bob\n" + forged).c_str()), ICE_NO_ERROR);

    EXPECT_EQ(Logged(client, "New NULL input device template created using name: Mic" + escaped), 1u);
    EXPECT_GE(log.Count("Creating new FileOutputDevice template for file: " + folder.file("out" + escaped + ".au")),
              1u);
    for (const auto& [level, text] : log.Lines()) EXPECT_FALSE(StartsAForgedLine(text)) << text;

    ASSERT_EQ(client.CreateStateDump(false), 1);
    const char* name = nullptr;
    const char* data = nullptr;
    int32_t size = 0;
    ASSERT_EQ(client.GetStateDumpFile(0, &name, &data, &size), ICE_NO_ERROR);
    const std::string text(data, static_cast<size_t>(size));
    EXPECT_FALSE(StartsAForgedLine(text));
    const std::vector<std::string> shown = {"\tplayername: Bob" + escaped + ", id: ",
                                            "\tGame name short: G\\n1800000000\r\n",
                                            "\tGame name full: Full" + escaped + "\r\n", "Mic" + escaped + " "};
    for (const std::string& line : shown) EXPECT_NE(text.find(line), std::string::npos) << line;
    ICEClient_DestroyFakeDevice(sink);
}

}  // namespace
