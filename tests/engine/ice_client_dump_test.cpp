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
#include <functional>
#include <optional>
#include <sstream>

namespace {

using WendClientPrivate::DumpFileName;
using WendClientPrivate::DumpFolder;
using WendClientPrivate::DumpFolderWriter;

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
public:
    // The old value is copied into a std::string before setenv runs, because a pointer from getenv
    // may not stay valid once the variable changes. Passing a null value unsets the variable for
    // the scope.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // The destructor restores the variable. If it had no value before, it is unset rather than set
    // to an empty string, which DumpFolder would treat differently.
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object. Every use here passes a
    // string literal.
    const char* name_;
    // An empty optional means the variable did not exist when the scope began.
    std::optional<std::string> old_;
};

// Makes a fresh, uniquely named directory under /tmp and removes it with all its contents when the
// object is destroyed.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the trailing X's in place, so the pattern has to be a writable array
        // rather than a literal.
        char pattern[] = "/tmp/zel_dump_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// Lists entry names without "." and "..", in readdir order, so callers that compare whole lists
// need only one entry. A folder that cannot be opened gives an empty list.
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

// Uses lstat so a symlink reports its own mode instead of its target's. A missing path gives 0, so
// mode checks fail instead of crashing. The mask drops the file type, so a directory with mode
// 040700 gives 0700.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class DumpTest : public ClientRig {
protected:
    DumpTest() {
        // The true flag makes this an input device. The lifecycle tests find a device made this
        // way on PATH_INPUT, and Start binds these two devices as its defaults.
        NullDevice("Dump mic", true);
        NullDevice("Dump sink", false);
    }
    // A started client engine with a custom voice font, an icon and names.
    TestClient& Dressed() {
        TestClient& client = MakeClient();
        client.SetLoggingSize(1000);  // as the rooms layer does
        // The fields are a leading 0, then the short name and the full name that the system
        // information prints.
        ICEConfig config{0, "Short", "Full name"};
        EXPECT_EQ(client.Configure(&config, 0), ICE_NO_ERROR);
        EXPECT_EQ(client.Start(), ICE_NO_ERROR);
        // These values appear in the system information through %f as "pitch 1.500000, timbre
        // 0.750000".
        EXPECT_EQ(client.SetCustomVoiceFont(1.5f, 0.75f), ICE_NO_ERROR);
        // The size argument of 3 is what "Game icon size: 3" reports.
        EXPECT_EQ(client.SetGameIcon("abc", 3), ICE_NO_ERROR);
        return client;
    }
    // Builds the exact block that a Dressed client should print. Device indexes are looked up from
    // the rig and lanes from the client, since neither is fixed. Both output paths name the same
    // sink.
    std::string SystemInfoText(TestClient& client) {
        const uint32_t sink = OutputIndex(Listed("Dump sink"));
        const uint32_t mic = InputIndex(Listed("Dump mic"));
        // 1024 bytes holds the fixed text plus six numbers. snprintf would truncate rather than
        // overrun.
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

// A client that is not configured prints zeros and empty names, and "Voice Font: 0" in place of
// the custom pitch and timbre line.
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
    // Nothing is checked here. The call only has to return without touching memory.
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
    // The data is bounded by size, not by a terminator.
    const std::string fileName = name;
    const std::string text(data, static_cast<size_t>(size));
    // "_ICEClient.txt" is 14 characters long. The part of the name before it varies from run to
    // run.
    EXPECT_EQ(fileName.substr(fileName.size() - 14), "_ICEClient.txt");
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(text.rfind("Start client state dump", 0), 0u);
    // The engine's part, then the system information, then the client's recent log lines.
    const size_t info = text.find(SystemInfoText(client));
    ASSERT_NE(info, std::string::npos);
    // The search starts at the system information, and the next check requires the log header to
    // follow that block directly.
    const size_t logStart = text.find("\r\nICEClient log:\r\n\t", info);
    EXPECT_EQ(logStart, info + SystemInfoText(client).size());
    // This log line comes from SetCustomVoiceFont in Dressed, printed with two decimals.
    EXPECT_NE(text.find("Voice font config set to: 1.50, 0.75", logStart), std::string::npos);

    // A new dump replaces the files; with audio logs there may be more of them.
    const int32_t withLogs = client.CreateStateDump(true);
    EXPECT_GE(withLogs, 1);
    const char* again = nullptr;
    ASSERT_EQ(client.GetStateDumpFile(0, &again, &data, &size), ICE_NO_ERROR);
    // After clearing, even index 0 is out of range.
    client.ClearStateDump();
    EXPECT_EQ(client.GetStateDumpFile(0, &again, &data, &size), ICE_INVALID_PARAMETER);
}

TEST_F(DumpTest, GetLogSavesIntoTheLibrarysOwnFolderForTheUserAlone) {
    TempDir state;
    // With an absolute state home, the dump folder is state.path + "/zel", as
    // TheFolderFollowsTheStateHome shows.
    ScopedEnv env("XDG_STATE_HOME", state.path.c_str());
    TestClient& idle = MakeClient();
    EXPECT_EQ(idle.GetLog(), ICE_NO_ERROR) << "no start needed";
    const std::string folder = state.path + "/zel";
    // GetLog creates the folder itself, readable only by the user.
    EXPECT_EQ(ModeOf(folder), 0700u);
    std::vector<std::string> files = FilesIn(folder);
    // An idle client saves exactly one file, its text dump.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(files[0].size() - 14), "_ICEClient.txt");
    EXPECT_EQ(ModeOf(folder + "/" + files[0]), 0600u);
    const std::string text = ReadAll(folder + "/" + files[0]);
    EXPECT_EQ(text.rfind("Start client state dump", 0), 0u);
    EXPECT_NE(text.find("\r\nSystem Info:\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nICEClient log:\r\n"), std::string::npos);

    TestClient& client = Dressed();
    // Audio logging plus a 100 ms pass gives the second GetLog audio logs to save beside the text
    // files.
    client.SetAudioLogging(true);
    Pass(100);
    EXPECT_EQ(client.GetLog(), ICE_NO_ERROR);
    files = FilesIn(folder);
    EXPECT_GE(files.size(), 2u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(ModeOf(folder + "/" + file), 0600u);
        // DumpFileName leaves every saved name unchanged, so only names it would produce appear.
        EXPECT_EQ(DumpFileName(file), file) << "only names the library makes";
    }
}

// GetLog (and the companion link's "statedump" through it) reports a folder it cannot use as a failure.
TEST_F(DumpTest, GetLogReportsAnUnusableFolderAndClosesAnOpenOne) {
    TempDir state;
    ScopedEnv env("XDG_STATE_HOME", state.path.c_str());
    const std::string folder = state.path + "/zel";
    const std::string elsewhere = state.path + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    // The dump folder's path is a link to another folder that the user owns.
    ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
    TestClient& client = Dressed();
    EXPECT_EQ(client.GetLog(), ICE_FILE_OP_FAILED);
    EXPECT_EQ(Logged(client, "ERROR [ICEClientCommon::GetLog]: Cannot save into the dump folder " + folder), 1u);
    // The refusal comes before any write, so the link's target stays empty.
    EXPECT_TRUE(FilesIn(elsewhere).empty());

    ASSERT_EQ(unlink(folder.c_str()), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // A real folder, but widened to 0755.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(client.GetLog(), ICE_NO_ERROR);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(Logged(client, "WARNING [ICEClientCommon::GetLog]: The dump folder " + folder + " was open to others"), 1u);
    // Exactly one file: the refused call above left nothing behind.
    EXPECT_EQ(FilesIn(folder).size(), 1u);
}

// Names are cut to their last "/" component. A leading dot, spaces, colons and backslashes become
// "_", and an empty result becomes "dump". For example, "/home/user/.bashrc" becomes ".bashrc",
// then "_bashrc", and "dir/" becomes "" and then "dump".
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
        // An absolute state home is used as given, with "/zel" added.
        ScopedEnv state("XDG_STATE_HOME", "/srv/state");
        EXPECT_EQ(DumpFolder(), "/srv/state/zel");
    }
    // HOME stays set for the rest of the test so the fallback path is fixed.
    ScopedEnv home("HOME", "/home/player");
    {
        ScopedEnv state("XDG_STATE_HOME", "relative/state");
        EXPECT_EQ(DumpFolder(), "/home/player/.local/state/zel") << "a relative state home is ignored";
    }
    // A null value unsets the variable, giving the same fallback as a relative state home.
    ScopedEnv state("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(DumpFolder(), "/home/player/.local/state/zel");
}

TEST(DumpFolderTest, SavesNewFilesForTheUserAloneInAFolderItMakes) {
    TempDir dir;
    const std::string folder = dir.path + "/state/deeper/zel";
    MemoryFile file;
    // The "x/" part is dropped and the file lands directly in the folder as dump.txt.
    file.SetName("x/dump.txt");
    file.SetData("secret", 6);
    {
        DumpFolderWriter writer(folder);
        ASSERT_TRUE(writer.IsOpen()) << writer.Error();
        // A folder the writer just made had nothing to narrow.
        EXPECT_FALSE(writer.Tightened());
        ASSERT_TRUE(writer.Save(file)) << writer.Error();
    }
    EXPECT_EQ(ModeOf(dir.path + "/state"), 0700u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ReadAll(folder + "/dump.txt"), "secret");
    EXPECT_EQ(ModeOf(folder + "/dump.txt"), 0600u);

    // An old file of the name, open to others, is replaced by a new one for the user alone.
    ASSERT_EQ(chmod((folder + "/dump.txt").c_str(), 0644), 0);
    file.SetData("second", 6);
    DumpFolderWriter writer(folder);
    ASSERT_TRUE(writer.Save(file)) << writer.Error();
    EXPECT_EQ(ModeOf(folder + "/dump.txt"), 0600u);
    EXPECT_EQ(ReadAll(folder + "/dump.txt"), "second");

    // An empty path, a relative path and the root are each refused: not open, an error given, and
    // Save fails.
    for (const char* unusable : {"", "relative/zel", "/"}) {
        DumpFolderWriter none(unusable);
        EXPECT_FALSE(none.IsOpen()) << unusable;
        EXPECT_FALSE(none.Error().empty());
        EXPECT_FALSE(none.Save(file)) << unusable;
    }
}

// What another local user could plant in the dump folder's place or under a file's name. Nothing is ever
// written outside the folder or through a planted name; what cannot be used is refused.
TEST(DumpFolderTest, PlantedLinksAndFoldersAreNeverWrittenThrough) {
    struct Layout {
        std::string folder;  // the dump folder, in a state home that exists
        std::string outside;  // a folder beside it, holding "target"
        std::string file;    // the name the saved file takes in the folder
    };
    // opens and saves are the expected results of IsOpen and Save. needsRoot marks a case skipped
    // for other users.
    struct Case {
        const char* what;
        std::function<void(const Layout&)> plant;
        bool opens;
        bool saves;
        bool needsRoot;
    };
    const std::string target = "/target";
    // Expected outcomes: a link or file in the folder's place is refused. A link or hard link
    // under the file's name is replaced by a new regular file. A folder under the name opens but
    // cannot be saved over. An open folder is narrowed. Another user's folder is refused.
    const Case cases[] = {
        {"nothing planted", [](const Layout&) {}, true, true, false},
        {"a link to a folder in the folder's place",
         [](const Layout& l) { ASSERT_EQ(symlink(l.outside.c_str(), l.folder.c_str()), 0); }, false, false, false},
        {"a file in the folder's place",
         [](const Layout& l) { std::ofstream(l.folder) << "file"; }, false, false, false},
        {"a link to a file under the file's name",
         [&](const Layout& l) {
             ASSERT_EQ(mkdir(l.folder.c_str(), 0700), 0);
             ASSERT_EQ(symlink((l.outside + target).c_str(), l.file.c_str()), 0);
         },
         true, true, false},
        {"a hard link under the file's name",
         [&](const Layout& l) {
             ASSERT_EQ(mkdir(l.folder.c_str(), 0700), 0);
             ASSERT_EQ(link((l.outside + target).c_str(), l.file.c_str()), 0);
         },
         true, true, false},
        {"a folder under the file's name",
         [](const Layout& l) {
             ASSERT_EQ(mkdir(l.folder.c_str(), 0700), 0);
             ASSERT_EQ(mkdir(l.file.c_str(), 0700), 0);
         },
         true, false, false},
        {"a folder open to others",
         [](const Layout& l) {
             ASSERT_EQ(mkdir(l.folder.c_str(), 0700), 0);
             ASSERT_EQ(chmod(l.folder.c_str(), 0777), 0);
         },
         true, true, false},
        {"a folder of another user",
         [](const Layout& l) {
             ASSERT_EQ(mkdir(l.folder.c_str(), 0700), 0);
             // Hands the folder to another uid and gid, which only root may do.
             ASSERT_EQ(chown(l.folder.c_str(), 65534, 65534), 0);
         },
         false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) continue;  // only root can give a folder away
        TempDir dir;
        // The file's path lies inside the folder, so the plants for it need the folder made first.
        const Layout l{dir.path + "/state/zel", dir.path + "/outside", dir.path + "/state/zel/LogMic.wav"};
        ASSERT_EQ(mkdir((dir.path + "/state").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(l.outside.c_str(), 0700), 0);
        { std::ofstream(l.outside + target) << "untouched"; }
        // Stops this case if an ASSERT inside the plant lambda fails.
        ASSERT_NO_FATAL_FAILURE(c.plant(l));
        struct stat before {};
        // Records the folder's state before the writer sees it, for the refused cases below.
        const bool planted = lstat(l.folder.c_str(), &before) == 0;

        MemoryFile file;
        file.SetName("LogMic.wav");
        file.SetData("RIFF new log", 12);
        DumpFolderWriter writer(l.folder);
        EXPECT_EQ(writer.IsOpen(), c.opens) << writer.Error();
        // The error is empty exactly when the writer opened.
        EXPECT_EQ(writer.Error().empty(), c.opens) << writer.Error();
        EXPECT_EQ(writer.Save(file), c.saves) << writer.Error();
        EXPECT_EQ(writer.Error().empty(), c.saves);

        // Nothing outside the folder changed.
        EXPECT_EQ(FilesIn(l.outside), std::vector<std::string>{"target"});
        EXPECT_EQ(ReadAll(l.outside + target), "untouched");
        struct stat info {};
        ASSERT_EQ(stat((l.outside + target).c_str(), &info), 0);
        // A link count of 1 shows the hard link case no longer shares the target. After planting,
        // the count was 2.
        EXPECT_EQ(info.st_nlink, 1u);
        if (c.opens) {
            EXPECT_EQ(ModeOf(l.folder), 0700u);
        }
        if (c.saves) {
            ASSERT_EQ(lstat(l.file.c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            // The saved file has no other name, so it is a new file and not the planted one.
            EXPECT_EQ(info.st_nlink, 1u);
            EXPECT_EQ(ModeOf(l.file), 0600u);
            EXPECT_EQ(ReadAll(l.file), "RIFF new log");
        }
        // Only the folder-under-the-name case gets here. That folder must still be a directory.
        if (c.opens && !c.saves) {
            ASSERT_EQ(lstat(l.file.c_str(), &info), 0);
            EXPECT_TRUE(S_ISDIR(info.st_mode));
        }
        if (!c.opens) {
            // Refused as it stands: the planted thing is left as it was, and nothing went into it.
            ASSERT_TRUE(planted);
            ASSERT_EQ(lstat(l.folder.c_str(), &info), 0);
            // The same mode and owner show the writer neither narrowed nor took over a planted
            // folder.
            EXPECT_EQ(info.st_mode, before.st_mode);
            EXPECT_EQ(info.st_uid, before.st_uid);
            if (S_ISDIR(info.st_mode)) {
                EXPECT_TRUE(FilesIn(l.folder).empty());
            }
        }
    }
}

}  // namespace
