/*
 * Support for the fake devices: the installed registry pointer, GUID making, logging through the
 * registry's logger, and the removed-definition check that device operations run first.
 */
#include "audio/fake/fake_device_manager.h"

#include "foundation/hash_host.h"
#include "foundation/log_level.h"
#include "foundation/log_text.h"
#include "foundation/logger.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>

namespace {
// Atomic, so installing and reading the registry from different threads always sees a whole
// pointer.
std::atomic<FakeDeviceManager*> g_manager{nullptr};
}

FakeDeviceManager* GetFakeDeviceManager() { return g_manager.load(); }
void SetFakeDeviceManager(FakeDeviceManager* manager) { g_manager.store(manager); }

DeviceGUID MakeFakeDeviceGuid(const char (&tag)[5], const std::string& name) {
    DeviceGUID guid;
    std::copy(tag, tag + 4, guid.bytes.begin());
    std::string digest;
    Crypto::HashHost::Create(Crypto::HashHost::kSHA1)->Hash(digest, name, std::string());
    // The tag's four characters fill bytes 0 to 3, without its terminator. Up to 20 digest bytes
    // follow from byte 4.
    std::copy_n(digest.begin(), std::min<size_t>(digest.size(), 20), guid.bytes.begin() + 4);
    return guid;
}

void FakeLog(int32_t level, const char* tag, const char* format, ...) {
    FakeDeviceManager* manager = GetFakeDeviceManager();
    if (!manager) return;
    // The local copy of the shared pointer keeps the logger alive for the write.
    std::shared_ptr<Logger> logger = manager->GetLogger();
    if (!logger) return;
    va_list args;
    va_start(args, format);
    logger->Write(level, tag, format, args);
    va_end(args);
}

bool FakeDefinitionGone(bool input, const DeviceGUID& guid, const char* logTag, const char* operation,
                        const char* label, const std::string& text) {
    FakeDeviceManager* manager = GetFakeDeviceManager();
    // With no registry the definition counts as gone, and the line goes to FakeLog, which then
    // writes nothing.
    if (manager && (input ? manager->FindInputDef(guid) : manager->FindOutputDef(guid))) return false;
    FakeLog(DEBUG, logTag, "%s : Returning error as device was removed from the system. %s: %s", operation, label,
            LogText(text).c_str());
    return true;
}
