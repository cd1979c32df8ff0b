// The registry of fake-device definitions: identities checked against Python's SHA-1, the codes of adding,
// validating and removing, listings that hand back the devices the device manager already holds, and the
// logger the registry and the fake devices write through.

#include "engine/fake_device_registry.h"

#include "foundation/logger.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using namespace WendClientPrivate;

namespace {

// Installs the registry the devices' file checks consult, as the process does for its own.
class RegistryTest : public ::testing::Test {
protected:
    // Saves whichever registry is installed now, possibly null, and installs this fixture's own,
    // so the device file checks in every test consult `registry`. `registry` is built before the
    // constructor body runs, so its address is valid when installed. The destructor body restores
    // the saved one before members are destroyed, so the global never points at a dead registry.
    RegistryTest() : previous(GetFakeDeviceManager()) { SetFakeDeviceManager(&registry); }
    ~RegistryTest() override { SetFakeDeviceManager(previous); }

    // The registry that was installed before this fixture, handed back on teardown.
    FakeDeviceManager* previous;

    FakeDeviceManagerImpl registry;
    // Scratch directory for the AU and text files the tests write.
    zeltest::TempDir dir;
};

// Stands in for the device manager: keeps what it was handed, and counts ids as the device manager does.
class HostStub : public FakeDeviceHost {
public:
    // A linear search over what the test handed in; null means the host holds no device with that
    // identifier. The listing test relies on this to see held devices come back and no id spent on
    // them.
    std::shared_ptr<InputDevice> GetInputDevice(const DeviceGUID& guid) override {
        for (auto& device : inputs)
            if (device->GetGuid() == guid) return device;
        return nullptr;
    }
    std::shared_ptr<OutputDevice> GetOutputDevice(const DeviceGUID& guid) override {
        for (auto& device : outputs)
            if (device->GetGuid() == guid) return device;
        return nullptr;
    }
    // Pre-increment from 10, so the first fresh id is 11 and the second 12, which the listing test
    // checks through `counter`.
    int NextDeviceId() override { return ++counter; }

    std::vector<std::shared_ptr<InputDevice>> inputs;
    std::vector<std::shared_ptr<OutputDevice>> outputs;
    int counter = 10;
};

// Upper-case SHA-1 hex of each text (one per line), from Python's hashlib.
std::vector<std::string> PythonSha1Hex(const std::vector<std::string>& texts) {
    // Every text gets a trailing newline, so the script's split plus `[:-1]` yields exactly one
    // line per text, empty ones included: {"a", ""} becomes "a\n\n", splits to ["a", "", ""] and
    // trims to ["a", ""].
    std::string input;
    for (const auto& text : texts) input += text + "\n";
    auto result = zeltest::RunPython(
        "import hashlib,sys\n"
        "for line in sys.stdin.buffer.read().split(b'\\n')[:-1]:\n"
        "    print(hashlib.sha1(line).hexdigest().upper())\n",
        input);
    // A check rather than an assert, because this helper returns a value; a failed run still
    // yields whatever digests were printed, and the caller's size assert catches a short list.
    EXPECT_EQ(result.exitCode, 0);
    std::vector<std::string> digests;
    size_t start = 0;
    // Cuts the output at each newline; anything after the last newline is dropped.
    for (size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1)
        digests.push_back(result.output.substr(start, end - start));
    return digests;
}

// Has sox write 0.05 s of silence from its null input, with the format options placed before the
// file name so they set the written file's rate, channels, encoding and sample width. The path is
// returned even if sox fails, so that case still runs and reports.
std::string MakeAu(const zeltest::TempDir& dir, const std::string& name, const std::vector<std::string>& format) {
    std::vector<std::string> argv = {"sox", "-n"};
    argv.insert(argv.end(), format.begin(), format.end());
    argv.insert(argv.end(), {dir.file(name), "trim", "0", "0.05"});
    EXPECT_EQ(zeltest::RunProgram(argv).exitCode, 0) << name;
    return dir.file(name);
}

// Logger callback that ignores the level and appends the text to the vector passed as the user
// pointer.
void CollectLine(int32_t, const char* text, void* lines) {
    static_cast<std::vector<std::string>*>(lines)->emplace_back(text);
}

}  // namespace

TEST_F(RegistryTest, IdentifiersAreTheTagAndTheSha1OfTheHashText) {
    const std::string path = dir.file("voice.au");
    // The file only has to exist, because identities are built from the path.
    std::ofstream(path) << "x";  // any readable file would do for the identity; validation fails later
    struct Case {
        const char* what;
        DeviceGUID guid;
        std::string tag;
        std::string hashText;
    } cases[] = {
        {"null input", NULLInputDeviceDef("Headset").guid, "INUL", "Headset"},
        {"null output", NULLOutputDeviceDef("Headset").guid, "ONUL", "Headset"},
        {"file input, no name", FileInputDeviceDefImpl(nullptr, path, -1).guid, "IFIL", path + ":"},
        {"file input, named", FileInputDeviceDefImpl("Mic", path, -1).guid, "IFIL", path + ":Mic"},
        {"file output, no name", FileOutputDeviceDefImpl(nullptr, path, -1, false, -1).guid, "OFIL", path + ":"},
        {"empty name", NULLInputDeviceDef("").guid, "INUL", ""},
    };
    // Hash texts are gathered in case order, so digests[i] belongs to cases[i].
    std::vector<std::string> texts;
    for (const auto& c : cases) texts.push_back(c.hashText);
    const auto digests = PythonSha1Hex(texts);
    // An assert so that the indexing below stays in range.
    ASSERT_EQ(digests.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string text = DeviceGUIDToString(cases[i].guid);
        // 44 characters: a 4-character tag followed by the 40 hex digits of a 20-byte SHA-1.
        EXPECT_EQ(text.size(), 44u) << cases[i].what;
        EXPECT_EQ(text, cases[i].tag + digests[i]) << cases[i].what;
    }
    // The same hash text in the other direction still differs, through the tag alone.
    EXPECT_NE(NULLInputDeviceDef("Headset").guid, NULLOutputDeviceDef("Headset").guid);
}

TEST_F(RegistryTest, FileDefinitionsKeepTheirSettingsWithDefaultsForNegatives) {
    FileOutputDeviceDefImpl unnamed(nullptr, "/tmp/out.au", 4096, true, -1);
    // With no name given, the path stands in as the name.
    EXPECT_EQ(unnamed.name, "/tmp/out.au");
    EXPECT_EQ(unnamed.Record().maxSize, 4096);
    EXPECT_TRUE(unnamed.Record().recordSilence);
    // A latency of -1 becomes 20.
    EXPECT_EQ(unnamed.Record().latencyMs, 20);
    // The sixth argument is omitted here, and reserved then reads 2000.
    EXPECT_EQ(unnamed.Record().reserved, 2000);
    EXPECT_EQ(unnamed.Record().guid, unnamed.guid);

    FileOutputDeviceDefImpl named("Speaker", "/tmp/out.au", -1, false, 60, 100);
    EXPECT_EQ(named.name, "Speaker");
    EXPECT_EQ(named.Record().latencyMs, 60);
    EXPECT_EQ(named.Record().reserved, 100);

    FileInputDeviceDefImpl input("Mic", "/tmp/in.au", 3);
    EXPECT_EQ(input.Record().playCount, 3);
    EXPECT_EQ(input.Record().name, "Mic");
    EXPECT_EQ(input.Record().path, "/tmp/in.au");
}

TEST_F(RegistryTest, AddingNullParametersDuplicatesAndRemoval) {
    DeviceGUID out{};
    // A null name or path is refused before anything is written to `out`, as the check below
    // shows.
    EXPECT_EQ(registry.AddNullDevice(&out, nullptr, true), ICE_NULL_PARAMETER);
    EXPECT_EQ(registry.AddFileInputDevice(&out, nullptr, nullptr, -1), ICE_NULL_PARAMETER);
    EXPECT_EQ(registry.AddFileOutputDevice(&out, nullptr, nullptr, -1, false, -1), ICE_NULL_PARAMETER);
    EXPECT_EQ(out, DeviceGUID{});

    DeviceGUID first{}, second{}, output{};
    EXPECT_EQ(registry.AddNullDevice(&first, "Silence", true), ICE_NO_ERROR);
    // A second input named "Silence" gives the same identifier and is refused.
    EXPECT_EQ(registry.AddNullDevice(&second, "Silence", true), ICE_GUID_NOT_UNIQUE);
    EXPECT_EQ(second, first) << "a refused duplicate still reports the identifier";
    // The third argument picks the direction; the counts that follow give two inputs ("Silence",
    // "Other") and one output.
    EXPECT_EQ(registry.AddNullDevice(&output, "Silence", false), ICE_NO_ERROR) << "other direction, other tag";
    EXPECT_EQ(registry.AddNullDevice(nullptr, "Other", true), ICE_NO_ERROR) << "out may be null";
    EXPECT_EQ(registry.InputDefinitionCount(), 2u);
    EXPECT_EQ(registry.OutputDefinitionCount(), 1u);
    EXPECT_TRUE(registry.FindInputDef(first));
    EXPECT_FALSE(registry.FindOutputDef(first));

    EXPECT_EQ(registry.RemoveDevice(first), ICE_NO_ERROR);
    EXPECT_FALSE(registry.FindInputDef(first));
    // A removed identifier is unknown afterwards, so a second removal fails.
    EXPECT_EQ(registry.RemoveDevice(first), ICE_INVALID_DEVICE);
    EXPECT_EQ(registry.RemoveDevice(output), ICE_NO_ERROR);
    EXPECT_EQ(registry.OutputDefinitionCount(), 0u);
}

TEST_F(RegistryTest, FileDefinitionsAreValidatedAgainstTheirFilesAndEachOther) {
    // The validation cases need real AU files, and they are produced by sox.
    if (!zeltest::HaveProgram("sox")) GTEST_SKIP() << "sox missing";
    const std::string good = MakeAu(dir, "good.au", {"-r", "16000", "-c", "1", "-e", "floating-point", "-b", "32"});
    struct Case {
        const char* what;
        std::string path;
        ICEError expected;
    } cases[] = {
        {"valid", good, ICE_NO_ERROR},
        {"missing file", dir.file("absent.au"), ICE_FILE_OPEN_FAILED},
        {"wrong rate", MakeAu(dir, "rate.au", {"-r", "8000", "-c", "1", "-e", "floating-point", "-b", "32"}),
         ICE_AU_BAD_RATE},
        {"two channels", MakeAu(dir, "stereo.au", {"-r", "16000", "-c", "2", "-e", "floating-point", "-b", "32"}),
         ICE_AU_BAD_CHANNELS},
        {"16-bit integers", MakeAu(dir, "int.au", {"-r", "16000", "-c", "1", "-e", "signed-integer", "-b", "16"}),
         ICE_AU_BAD_TYPE},
    };
    // Each case gets a fresh `out`; only the valid file is stored, as the count after the loop
    // confirms.
    for (const auto& c : cases) {
        DeviceGUID out{};
        EXPECT_EQ(registry.AddFileInputDevice(&out, nullptr, c.path.c_str(), -1), c.expected) << c.what;
    }
    // A file with no AU header at all.
    std::ofstream(dir.file("text.au")) << "this is not an AU file at all";
    EXPECT_EQ(registry.AddFileInputDevice(nullptr, nullptr, dir.file("text.au").c_str(), -1), ICE_AU_NO_HEADER);
    EXPECT_EQ(registry.InputDefinitionCount(), 1u) << "refused definitions leave nothing behind";

    // The same file twice through the game's path gives the same identifier.
    EXPECT_EQ(registry.AddFileInputDevice(nullptr, nullptr, good.c_str(), -1), ICE_GUID_NOT_UNIQUE);
    // A file another definition reads or writes is in use for a writer, checked before duplicates.
    EXPECT_EQ(registry.AddFileOutputDevice(nullptr, nullptr, good.c_str(), -1, false, -1), ICE_FILE_IN_USE);
    const std::string written = dir.file("written.au");
    EXPECT_EQ(registry.AddFileOutputDevice(nullptr, nullptr, written.c_str(), -1, false, -1), ICE_NO_ERROR);
    // A second writer on the same path reports the file in use rather than a duplicate identifier,
    // because the in-use check comes first.
    EXPECT_EQ(registry.AddFileOutputDevice(nullptr, nullptr, written.c_str(), -1, false, -1), ICE_FILE_IN_USE);
    // A file that an output definition writes can't be taken for reading either.
    EXPECT_EQ(registry.AddFileInputDevice(nullptr, nullptr, written.c_str(), -1), ICE_FILE_IN_USE);
    EXPECT_EQ(registry.AddFileOutputDevice(nullptr, nullptr, dir.file("small.au").c_str(), 23, false, -1),
              ICE_FILE_TOO_BIG);
    EXPECT_EQ(registry.AddFileOutputDevice(nullptr, nullptr, dir.file("no/such/dir.au").c_str(), -1, false, -1),
              ICE_FILE_OPEN_FAILED);
    // Lookups by path are per direction: `written` exists only as an output, `good` only as an
    // input.
    EXPECT_TRUE(registry.FindFileOutputDef(written));
    EXPECT_FALSE(registry.FindFileInputDef(written));
    EXPECT_TRUE(registry.FindFileInputDef(good));
    EXPECT_EQ(registry.OutputDefinitionCount(), 1u);
}

TEST_F(RegistryTest, ListingMakesOneDevicePerDefinitionAndReusesHeldOnes) {
    HostStub host;
    // With no definitions, a listing gives no value at all rather than an empty set.
    EXPECT_FALSE(registry.GetInputDevices(host).has_value());
    EXPECT_FALSE(registry.GetOutputDevices(host).has_value());

    DeviceGUID a{}, b{}, speaker{};
    ASSERT_EQ(registry.AddNullDevice(&a, "A", true), ICE_NO_ERROR);
    ASSERT_EQ(registry.AddNullDevice(&b, "B", true), ICE_NO_ERROR);
    ASSERT_EQ(registry.AddNullDevice(&speaker, "S", false), ICE_NO_ERROR);

    auto first = registry.GetInputDevices(host);
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->devices.size(), 2u);
    EXPECT_FALSE(first->systemDefault.has_value());
    // Two new inputs take ids 11 and 12.
    EXPECT_EQ(host.counter, 12) << "one fresh id per new device";
    // Each map key equals its device's id. Handing the devices to the host lets the next listing
    // find them as held.
    for (auto& [id, device] : first->devices) {
        EXPECT_EQ(int(device->GetId()), id);
        EXPECT_TRUE(device->GetType() & kDeviceTypeFake);
        EXPECT_TRUE(device->GetGuid() == a || device->GetGuid() == b);
        host.inputs.push_back(device);
    }

    // Held devices come back as the same objects, and no id is spent on them.
    auto again = registry.GetInputDevices(host);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(host.counter, 12);
    // The same keys and the same shared objects come back.
    EXPECT_EQ(again->devices, first->devices);

    // A chosen default marks its device; choosing an unknown identifier clears the default.
    EXPECT_EQ(registry.SelectDefaultInput(b), ICE_NO_ERROR);
    auto chosen = registry.GetInputDevices(host);
    ASSERT_TRUE(chosen->systemDefault.has_value());
    // `systemDefault` is a key into `devices`.
    const auto& defaultDevice = chosen->devices.at(*chosen->systemDefault);
    EXPECT_EQ(defaultDevice->GetGuid(), b);
    EXPECT_EQ(defaultDevice->managerFlags[kSystemDefaultFlag], 1);
    // `speaker` is an output, so choosing it as the input default is refused. Doing so clears the
    // previous default, and `defaultDevice`, still the held object, loses its flag.
    EXPECT_EQ(registry.SelectDefaultInput(speaker), ICE_INVALID_PARAMETER);
    auto cleared = registry.GetInputDevices(host);
    EXPECT_FALSE(cleared->systemDefault.has_value());
    EXPECT_EQ(defaultDevice->managerFlags[kSystemDefaultFlag], 0);
    EXPECT_EQ(registry.SelectDefaultOutput(speaker), ICE_NO_ERROR);
    EXPECT_EQ(registry.SelectDefaultOutput(a), ICE_INVALID_PARAMETER);

    // Removing a definition leaves its device with its holder, and the device sees it is gone.
    std::shared_ptr<InputDevice> held = host.GetInputDevice(a);
    ASSERT_EQ(registry.RemoveDevice(a), ICE_NO_ERROR);
    EXPECT_EQ(held->Init(nullptr, 0), ENGINE_DEVICE_REMOVED);
    auto afterRemoval = registry.GetInputDevices(host);
    EXPECT_EQ(afterRemoval->devices.size(), 1u);

    auto outputs = registry.GetOutputDevices(host);
    ASSERT_TRUE(outputs.has_value());
    ASSERT_EQ(outputs->devices.size(), 1u);
    // The one output is the null device named "S", listed under that name.
    EXPECT_EQ(outputs->devices.begin()->second->GetName(), "S");
}

TEST_F(RegistryTest, LinesGoToTheFirstRegisteredLoggerAndNowhereWithoutOne) {
    EXPECT_EQ(registry.AddNullDevice(nullptr, "Quiet", true), ICE_NO_ERROR);
    // Adding works with no logger registered; its line simply goes nowhere.
    EXPECT_EQ(registry.GetLogger(), nullptr);

    std::vector<std::string> linesOne, linesTwo;
    auto one = std::make_shared<Logger>(DEBUG, nullptr, false, CollectLine, &linesOne, true);
    auto two = std::make_shared<Logger>(DEBUG, nullptr, false, CollectLine, &linesTwo, true);
    // The loggers are registered by address, higher first, so keeping `higher` current shows that
    // the first registered logger wins and not the one at the lower address.
    const bool oneIsLower = one.get() < two.get();
    auto& lower = oneIsLower ? one : two;
    auto& higher = oneIsLower ? two : one;
    auto& lowerLines = oneIsLower ? linesOne : linesTwo;
    registry.AddLogger(higher);
    EXPECT_EQ(registry.GetLogger(), higher);
    registry.AddLogger(lower);
    EXPECT_EQ(registry.GetLogger(), higher) << "the current logger stays until it leaves";
    registry.RemoveLogger(higher.get());
    EXPECT_EQ(registry.GetLogger(), lower);
    // Clearing here means the counts below cover only the two adds.
    linesOne.clear();
    linesTwo.clear();

    DeviceGUID guid{};
    EXPECT_EQ(registry.AddNullDevice(&guid, "Loud", true), ICE_NO_ERROR);
    // A refused duplicate also writes a line, through the same current logger.
    EXPECT_EQ(registry.AddNullDevice(nullptr, "Loud", true), ICE_GUID_NOT_UNIQUE);
    ASSERT_EQ(lowerLines.size(), 2u);
    // Only `lower` is current now, so the two lines in total must be both of its own.
    EXPECT_EQ(linesOne.size() + linesTwo.size(), 2u) << "only the current logger writes";
    const std::string text = DeviceGUIDToString(guid);
    EXPECT_NE(lowerLines[0].find("[FakeDeviceManager]: Successfully added new fake device with GUID: " + text),
              std::string::npos);
    EXPECT_NE(lowerLines[1].find("Failed adding fake device as a definition already exists with GUID: " + text),
              std::string::npos);

    // Once the last logger leaves there is none; the removal still succeeds and writes nowhere, so
    // the total stays at 2.
    registry.RemoveLogger(lower.get());
    EXPECT_EQ(registry.GetLogger(), nullptr);
    EXPECT_EQ(registry.RemoveDevice(guid), ICE_NO_ERROR);
    EXPECT_EQ(linesOne.size() + linesTwo.size(), 2u);
}
