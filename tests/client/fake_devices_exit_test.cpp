// Fake devices made and destroyed by game threads while the process ends through exit(): the registry must
// answer as before the exit, and still hold its definitions once every static object is gone. Each case runs
// in a child process; a watchdog in the child ends a hang with an abort.

#include "client/zel.h"
#include "tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace fakeexit {
namespace {

constexpr int kGameThreads = 4;
constexpr const char* kKeptName = "Kept through the exit";

// Set only in the child, which defined the kept device before exiting.
std::atomic<bool> g_checkAfterStatics{false};

// A failed check ends the child with its number.
void Require(bool ok, int code) {
    if (!ok) std::_Exit(code);
}

bool SameGuid(const ZEL_DeviceGUID& a, const ZEL_DeviceGUID& b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

// Runs from the executable's finalisers, after every destructor registered with __cxa_atexit: the kept
// definition must still be registered then, and the registry must still answer.
__attribute__((destructor)) void CheckTheRegistryAfterTheStatics() {
    if (!g_checkAfterStatics.load()) return;
    ZEL_DeviceGUID first{}, again{};
    Require(ZEL_CreateFakeNULLInputDevice(&first, "Made after the statics") == ZEL_NO_ERROR, 20);
    Require(ZEL_CreateFakeNULLInputDevice(&again, kKeptName) == ZEL_GUID_NOT_UNIQUE, 21);
    Require(ZEL_DestroyFakeDevice(again) == ZEL_NO_ERROR, 22);
    Require(ZEL_DestroyFakeDevice(first) == ZEL_NO_ERROR, 23);
    Require(ZEL_DestroyFakeDevice(first) == ZEL_DEVICE_INVALID, 24);
}

// One game thread: its own input and output over and over, each answer as the header says.
[[noreturn]] void MakeAndDestroyFakeDevices(int thread) {
    const std::string in = "Exit input " + std::to_string(thread);
    const std::string out = "Exit output " + std::to_string(thread);
    for (;;) {
        ZEL_DeviceGUID input{}, output{}, duplicate{};
        Require(ZEL_CreateFakeNULLInputDevice(&input, in.c_str()) == ZEL_NO_ERROR, 10);
        Require(ZEL_CreateFakeNULLOutputDevice(&output, out.c_str()) == ZEL_NO_ERROR, 11);
        Require(ZEL_CreateFakeNULLOutputDevice(&duplicate, out.c_str()) == ZEL_GUID_NOT_UNIQUE, 12);
        Require(SameGuid(duplicate, output), 13);
        Require(ZEL_DestroyFakeDevice(input) == ZEL_NO_ERROR, 14);
        Require(ZEL_DestroyFakeDevice(output) == ZEL_NO_ERROR, 15);
        Require(ZEL_DestroyFakeDevice(output) == ZEL_DEVICE_INVALID, 16);
    }
}

[[noreturn]] void ExitWhileGameThreadsUseFakeDevices(int delayMs) {
    static const zeltest::Watchdog watchdog("an exit beside game threads using fake devices",
                                            std::chrono::seconds(30));
    ZEL_DeviceGUID kept{};
    Require(ZEL_CreateFakeNULLInputDevice(&kept, kKeptName) == ZEL_NO_ERROR, 2);
    g_checkAfterStatics.store(true);
    for (int i = 0; i < kGameThreads; ++i) std::thread(MakeAndDestroyFakeDevices, i).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    std::exit(0);
}

TEST(FakeDevicesAtExit, GameThreadsMakeAndDestroyFakeDevicesWhileTheProcessExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int delayMs : {0, 0, 1, 2, 5, 5, 10, 10, 20, 40}) {
        SCOPED_TRACE(delayMs);
        EXPECT_EXIT(ExitWhileGameThreadsUseFakeDevices(delayMs), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace fakeexit
