// The built libzel.so as a game meets it: exactly the exported functions in its dynamic symbol table, its
// soname, and an installation from which a C program (cc and pkg-config) and a C++ program (the CMake
// package) build and run.

#include "tests/client/client_fixture.h"
#include "tests/product/exported_symbols.h"
#include "tests/support/external_tool.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zeltest::RunProgram;

// Every symbol the library exports, from the one list that the version script is made from; the complaint
// under its C++ name.
const std::set<std::string>& ExportedNames() {
    // Built once on first use; because it is a set, a duplicate entry in the list would shrink its
    // size and fail the count check.
    static const std::set<std::string> names(zeltest::kExportedSymbols.begin(), zeltest::kExportedSymbols.end());
    return names;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

bool IsFile(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

TEST(SharedLibrary, DynamicSymbolsAreExactlyTheExports) {
    // Pins the size of the list itself, so adding or dropping an export means changing this number
    // too.
    ASSERT_EQ(ExportedNames().size(), 45u);
    const zeltest::ToolResult nm = RunProgram({"nm", "-D", "--defined-only", ZEL_LIBRARY_FILE});
    ASSERT_EQ(nm.exitCode, 0);
    std::set<std::string> defined;
    std::istringstream lines(nm.output);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> fields = Words(line);
        if (fields.empty()) continue;
        std::string name = fields.back();
        // Versioned symbols print as name@version; find gives npos when there is no '@', and
        // substr then keeps the whole name.
        name = name.substr(0, name.find('@'));
        defined.insert(name);
    }
    // Comparing whole sets catches a missing export and an extra one alike.
    EXPECT_EQ(defined, ExportedNames());
}

TEST(SharedLibrary, SonameCarriesTheMajorVersion) {
    const zeltest::ToolResult dump = RunProgram({"objdump", "-p", ZEL_LIBRARY_FILE});
    ASSERT_EQ(dump.exitCode, 0);
    const std::vector<std::string> words = Words(dump.output);
    // objdump -p prints the entry as "SONAME value", so the value is the next word; the two
    // asserts keep the dereference inside the vector.
    const auto soname = std::find(words.begin(), words.end(), "SONAME");
    ASSERT_NE(soname, words.end());
    ASSERT_NE(soname + 1, words.end());
    EXPECT_EQ(*(soname + 1), "libzel.so.1");
}

TEST(SharedLibrary, DlsymFindsTheExportsAndNothingInternal) {
    // RTLD_NOW resolves every undefined reference at load, so unresolved symbols fail here rather
    // than at a later call.
    void* library = dlopen(ZEL_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : ExportedNames()) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
    // The complaint has no plain name; the client, the engine facade and the result mapping stay inside.
    for (const char* name : {"ZEL_ComplaintRequest", "_ZN10ZEL_client8InstanceEv", "_Z20ICEClient_InitSystemv",
                             "_Z11MapIceErrori"}) {
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    }
    using Version = const char* (*)();
    const auto version = reinterpret_cast<Version>(dlsym(library, "ZEL_GetVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), "1.3.0");
    dlclose(library);
}

// A game's dlclose leaves the library loaded: the client and its threads stay where they are until the exit.
TEST(SharedLibrary, StaysLoadedAfterDlclose) {
    void* library = dlopen(ZEL_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto version = reinterpret_cast<const char* (*)()>(dlsym(library, "ZEL_GetVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), "1.3.0");
    // dlclose reports success, yet the library is expected to stay mapped.
    ASSERT_EQ(dlclose(library), 0);
    // RTLD_NOLOAD returns a handle only if the library is already loaded and never loads it, so a
    // non-null result proves it stayed in memory.
    void* still = dlopen(ZEL_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    // The RTLD_NOLOAD handle added a reference, which is dropped here.
    if (still != nullptr) dlclose(still);
}

class Installed : public ::testing::Test {
protected:
    // Installs once for the whole suite into a fresh directory; the outcome is stored rather than
    // asserted, so each test reports a failed installation through installed_.
    static void SetUpTestSuite() {
        prefix_ = new zeltest::TempDir;
        const zeltest::ToolResult install =
            RunProgram({ZEL_CMAKE_COMMAND, "--install", ZEL_BUILD_DIR, "--prefix", prefix_->path()});
        installed_ = install.exitCode == 0;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }

    static std::string Path(const std::string& relative) { return prefix_->path() + "/" + relative; }

    // Runs a program with the installed library on the loader's path, under the given environment.
    static zeltest::ToolResult RunWithLibrary(std::vector<std::string> argv) {
        // env sets the variable for the child only, so the loader looks in the prefix's lib
        // directory.
        argv.insert(argv.begin(), {"env", "LD_LIBRARY_PATH=" + Path("lib")});
        return RunProgram(argv);
    }

    static zeltest::TempDir* prefix_;
    static bool installed_;
};

zeltest::TempDir* Installed::prefix_ = nullptr;
bool Installed::installed_ = false;

TEST_F(Installed, ShipsLibraryHeaderPkgConfigAndPackage) {
    ASSERT_TRUE(installed_);
    for (const char* file : {"include/zel.h", "lib/libzel.so.1.3.0", "lib/pkgconfig/zel.pc",
                             "lib/cmake/zel/zelConfig.cmake", "lib/cmake/zel/zelConfigVersion.cmake",
                             "lib/cmake/zel/zelTargets.cmake"}) {
        EXPECT_TRUE(IsFile(Path(file))) << file;
    }
    char target[256] = {};
    // readlink does not terminate its result, so the zeroed buffer and the one byte held back
    // supply the terminator; the link must name the soname.
    ASSERT_GT(readlink(Path("lib/libzel.so").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "libzel.so.1");
    const zeltest::ToolResult version =
        RunProgram({"env", "PKG_CONFIG_PATH=" + Path("lib/pkgconfig"), "pkg-config", "--modversion", "zel"});
    EXPECT_EQ(version.output, "1.3.0\n");
}

TEST_F(Installed, CProgramBuildsWithPkgConfigAndRuns) {
    ASSERT_TRUE(installed_);
    const zeltest::ToolResult flags = RunProgram(
        {"env", "PKG_CONFIG_PATH=" + Path("lib/pkgconfig"), "pkg-config", "--cflags", "--libs", "zel"});
    ASSERT_EQ(flags.exitCode, 0);
    // The flags point into the installed tree, never at the sources.
    EXPECT_NE(flags.output.find("-I" + Path("lib/pkgconfig/../../include")), std::string::npos) << flags.output;

    // With -pedantic and -Werror, any warning the installed header raises under C11 fails the
    // build.
    std::vector<std::string> compile = {"cc", "-std=c11", "-Wall", "-Wextra", "-pedantic", "-Werror"};
    for (const std::string& flag : Words(ZEL_SANITIZER_FLAGS)) compile.push_back(flag);
    const std::string program = prefix_->file("game");
    compile.insert(compile.end(), {ZEL_C_PROGRAM, "-o", program});
    // The pkg-config flags come after the source so the -l option follows the object that needs
    // the library, the order in which the linker resolves.
    for (const std::string& flag : Words(flags.output)) compile.push_back(flag);
    ASSERT_EQ(RunProgram(compile).exitCode, 0);

    const zeltest::ToolResult run =
        RunWithLibrary({program, std::to_string(clienttest::FreeUdpPort()), clienttest::TokenText({})});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "ok\n");
}

TEST_F(Installed, CppProgramBuildsWithTheCMakePackageAndCallsTheComplaint) {
    ASSERT_TRUE(installed_);
    const std::string build = prefix_->file("consumer-build");
    const std::string sanitizers = ZEL_SANITIZER_FLAGS;
    // CMAKE_PREFIX_PATH lets the consumer project find the installed package under the prefix; the
    // sanitizer flags go to both compiling and linking.
    const zeltest::ToolResult configure =
        RunProgram({ZEL_CMAKE_COMMAND, "-S", ZEL_CONSUMER_PROJECT, "-B", build, "-G", "Ninja",
                    "-DCMAKE_PREFIX_PATH=" + prefix_->path(), "-DCMAKE_CXX_FLAGS=" + sanitizers,
                    "-DCMAKE_EXE_LINKER_FLAGS=" + sanitizers});
    ASSERT_EQ(configure.exitCode, 0) << configure.output;
    const zeltest::ToolResult make = RunProgram({ZEL_CMAKE_COMMAND, "--build", build});
    ASSERT_EQ(make.exitCode, 0) << make.output;
    const zeltest::ToolResult run = RunWithLibrary({build + "/consumer"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "ok\n");
}

}  // namespace
