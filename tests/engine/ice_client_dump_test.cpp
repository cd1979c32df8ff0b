// State dumps of the client engine: the system-information block, the files kept for the game, and the log
// GetLog saves, only into the library's own folder, under names it makes, readable by the user alone.

#include "engine/dump_folder.h"
#include "foundation/memory_file.h"
#include "tests/engine/ice_client_rig.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

using WendClientPrivate::DumpFileName;
using WendClientPrivate::DumpFolder;
using WendClientPrivate::SaveToDumpFolder;

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/zel_dump_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DumpTest : public ClientRig {
protected:
    DumpTest() {
        NullDevice("Dump mic", true);
        NullDevice("Dump sink", false);
    }
    // A started client engine with a custom voice font, an icon and names.
    TestClient& Dressed() {
        TestClient& client = MakeClient();
        client.SetLoggingSize(1000);  // as the rooms layer does
        ICEConfig config{0, "Short", "Full name"};
        EXPECT_EQ(client.Configure(&config, 0), ICE_NO_ERROR);
        EXPECT_EQ(client.Start(), ICE_NO_ERROR);
        EXPECT_EQ(client.SetCustomVoiceFont(1.5f, 0.75f), ICE_NO_ERROR);
        EXPECT_EQ(client.SetGameIcon("abc", 3), ICE_NO_ERROR);
        return client;
    }
    std::string SystemInfoText(TestClient& client) {
        const uint32_t sink = OutputIndex(Listed("Dump sink"));
        const uint32_t mic = InputIndex(Listed("Dump mic"));
        char text[1024];
        std::snprintf(text, sizeof text,
                      "\r\nSystem Info:\r\n"
                      "\tSpatial output path: device %u in output lane %u\r\n"
                      "\tWalkie Talkie output path: device %u in output lane %u\r\n"
                      "\tInput path: device %u in input lane %u\r\n"
                      "\tVoice Font Custom: pitch 1.500000, timbre 0.750000\r\n"
                      "\tGame icon size: 3\r\n"
                      "\tGame name short: Short\r\n"
                      "\tGame name full: Full name\r\n"
                      "\r\n",
                      sink, client.OutputPathLane(0), sink, client.OutputPathLane(1), mic, client.InputPathLane());
        return text;
    }
};

TEST_F(DumpTest, SystemInfoBlock) {
    TestClient& client = MakeClient();
    MemoryFile file;
    client.SystemInfo(&file);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.GetData()), file.GetSize()),
              "\r\nSystem Info:\r\n"
              "\tSpatial output path: device 0 in output lane 0\r\n"
              "\tWalkie Talkie output path: device 0 in output lane 0\r\n"
              "\tInput path: device 0 in input lane 0\r\n"
              "\tVoice Font: 0\r\n"
              "\tGame icon size: 0\r\n"
              "\tGame name short: \r\n"
              "\tGame name full: \r\n"
              "\r\n");
    client.SystemInfo(nullptr);

    TestClient& dressed = Dressed();
    MemoryFile second;
    dressed.SystemInfo(&second);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.GetData()), second.GetSize()), SystemInfoText(dressed));
}

TEST_F(DumpTest, StateDumpFilesForTheGame) {
    TestClient& idle = MakeClient();
    EXPECT_EQ(idle.CreateStateDump(false), 0);
    const char* name = nullptr;
    const char* data = nullptr;
    int32_t size = 0;
    EXPECT_EQ(idle.GetStateDumpFile(0, &name, &data, &size), ICE_NOT_STARTED);
    idle.ClearStateDump();
    EXPECT_EQ(Logged(idle, "WARNING [ICEClientCommon]: ClearStateDump called before start successfully completed"),
              1u);

    TestClient& client = Dressed();
    ASSERT_EQ(client.CreateStateDump(false), 1);
    EXPECT_EQ(client.GetStateDumpFile(1, &name, &data, &size), ICE_INVALID_PARAMETER);
    EXPECT_EQ(client.GetStateDumpFile(0, nullptr, &data, &size), ICE_NULL_PARAMETER);
    EXPECT_EQ(client.GetStateDumpFile(0, &name, nullptr, &size), ICE_NULL_PARAMETER);
    EXPECT_EQ(client.GetStateDumpFile(0, &name, &data, nullptr), ICE_NULL_PARAMETER);
    ASSERT_EQ(client.GetStateDumpFile(0, &name, &data, &size), ICE_NO_ERROR);
    const std::string fileName = name;
    const std::string text(data, static_cast<size_t>(size));
    EXPECT_EQ(fileName.substr(fileName.size() - 14), "_ICEClient.txt");
    EXPECT_EQ(text.rfind("Start client state dump", 0), 0u);
    // The engine's part, then the system information, then the client's recent log lines.
    const size_t info = text.find(SystemInfoText(client));
    ASSERT_NE(info, std::string::npos);
    const size_t logStart = text.find("\r\nICEClient log:\r\n\t", info);
    EXPECT_EQ(logStart, info + SystemInfoText(client).size());
    EXPECT_NE(text.find("Voice font config set to: 1.50, 0.75", logStart), std::string::npos);

    // A new dump replaces the files; with audio logs there may be more of them.
    const int32_t withLogs = client.CreateStateDump(true);
    EXPECT_GE(withLogs, 1);
    const char* again = nullptr;
    ASSERT_EQ(client.GetStateDumpFile(0, &again, &data, &size), ICE_NO_ERROR);
    client.ClearStateDump();
    EXPECT_EQ(client.GetStateDumpFile(0, &again, &data, &size), ICE_INVALID_PARAMETER);
}

TEST_F(DumpTest, GetLogSavesIntoTheLibrarysOwnFolderForTheUserAlone) {
    TempDir state;
    ScopedEnv env("XDG_STATE_HOME", state.path.c_str());
    TestClient& idle = MakeClient();
    EXPECT_EQ(idle.GetLog(), ICE_NO_ERROR) << "no start needed";
    const std::string folder = state.path + "/zel";
    EXPECT_EQ(ModeOf(folder), 0700u);
    std::vector<std::string> files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(files[0].size() - 14), "_ICEClient.txt");
    EXPECT_EQ(ModeOf(folder + "/" + files[0]), 0600u);
    const std::string text = ReadAll(folder + "/" + files[0]);
    EXPECT_EQ(text.rfind("Start client state dump", 0), 0u);
    EXPECT_NE(text.find("\r\nSystem Info:\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nICEClient log:\r\n"), std::string::npos);

    TestClient& client = Dressed();
    client.SetAudioLogging(true);
    Pass(100);
    EXPECT_EQ(client.GetLog(), ICE_NO_ERROR);
    files = FilesIn(folder);
    EXPECT_GE(files.size(), 2u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ModeOf(folder + "/" + file), 0600u);
        EXPECT_EQ(DumpFileName(file), file) << "only names the library makes";
    }
}

TEST(DumpFolderTest, FileNamesAreMadeHere) {
    const std::pair<std::string, std::string> cases[] = {
        {"2026-12-13_04-00-00_1234_ICEClient.txt", "2026-12-13_04-00-00_1234_ICEClient.txt"},
        {"../../etc/passwd", "passwd"},
        {"/home/user/.bashrc", "_bashrc"},
        {"..", "_."},
        {"dir/", "dump"},
        {"", "dump"},
        {"mic 1: in.au", "mic_1__in.au"},
        {"a\\b", "a_b"},
    };
    for (const auto& [name, made] : cases) EXPECT_EQ(DumpFileName(name), made) << name;
}

TEST(DumpFolderTest, TheFolderFollowsTheStateHome) {
    {
        ScopedEnv state("XDG_STATE_HOME", "/srv/state");
        EXPECT_EQ(DumpFolder(), "/srv/state/zel");
    }
    ScopedEnv home("HOME", "/home/player");
    {
        ScopedEnv state("XDG_STATE_HOME", "relative/state");
        EXPECT_EQ(DumpFolder(), "/home/player/.local/state/zel") << "a relative state home is ignored";
    }
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(DumpFolder(), "/home/player/.local/state/zel");
}

TEST(DumpFolderTest, SavingNeverFollowsALinkAndTightensAnOldFile) {
    TempDir dir;
    const std::string folder = dir.path + "/zel";
    MemoryFile file;
    file.SetName("x/dump.txt");
    file.SetData("secret", 6);
    ASSERT_TRUE(SaveToDumpFolder(file, folder));
    EXPECT_EQ(ReadAll(folder + "/dump.txt"), "secret");
    EXPECT_EQ(ModeOf(folder + "/dump.txt"), 0600u);

    ASSERT_EQ(chmod((folder + "/dump.txt").c_str(), 0644), 0);
    file.SetData("second", 6);
    ASSERT_TRUE(SaveToDumpFolder(file, folder));
    EXPECT_EQ(ModeOf(folder + "/dump.txt"), 0600u);
    EXPECT_EQ(ReadAll(folder + "/dump.txt"), "second");

    const std::string target = dir.path + "/target";
    { std::ofstream(target) << "untouched"; }
    ASSERT_EQ(symlink(target.c_str(), (folder + "/linked.txt").c_str()), 0);
    file.SetName("linked.txt");
    EXPECT_FALSE(SaveToDumpFolder(file, folder));
    EXPECT_EQ(ReadAll(target), "untouched");

    EXPECT_FALSE(SaveToDumpFolder(file, "")) << "no folder";
    EXPECT_FALSE(SaveToDumpFolder(file, "relative/zel"));
}

}  // namespace
