#pragma once
// Client engines on the process-wide managers, a virtual sound card and a stepped clock. The autoticker is
// never enabled: a test runs tick passes itself with Pass().

#include "engine/client_facade.h"
#include "engine/device_manager.h"
#include "engine/fake_device_registry.h"
#include "engine/ice_client_common.h"
#include "engine/wend_engine.h"
#include "foundation/logger.h"
#include "foundation/tick_manager.h"
#include "platform/clock.h"
#include "platform/virtual_sound_card.h"
#include "tests/foundation/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A clip of 16-bit samples at 16 kHz on one channel, played once, with no completion: on a device that no path
// uses it gets a mono lane of its own.
inline WavSpec MonoClip(const DeviceGUID& device, const std::vector<int16_t>& samples) {
    WavSpec spec;
    spec.device = device;
    spec.data = samples.data();
    spec.data_size = static_cast<uint32_t>(samples.size() * sizeof(int16_t));
    spec.sample_format = 0;
    spec.sample_rate = 16000;
    spec.channels = 1;
    spec.clip_value = 1;
    spec.level = 1.0f;
    return spec;
}

// Reaches what the subclasses of the client engine reach.
class TestClient : public WendClientPrivate::ICEClientCommon {
public:
    using ICEClientCommon::ClientLogger;
    using ICEClientCommon::Engine;
    using ICEClientCommon::GameIcon;
    using ICEClientCommon::GameNameFull;
    using ICEClientCommon::GameNameShort;
    using ICEClientCommon::HeldSocket;
    using ICEClientCommon::InputPathLane;
    using ICEClientCommon::IsStarted;
    using ICEClientCommon::OutputPathLane;
};

class ClientRig : public ::testing::Test {
protected:
    ClientRig() : previousSound_(platform::SetSoundSystem(&card)) {
        clock.SetUnixTime(1700000000);
        EXPECT_EQ(ICEClient_InitSystem(), ICE_NO_ERROR);
    }
    ~ClientRig() override {
        for (auto& client : clients_) Destroy(client);
        ICEClient_ShutdownSystem();
        for (const DeviceGUID& guid : fakes_) ICEClient_DestroyFakeDevice(guid);
        platform::SetSoundSystem(previousSound_);
    }

    // A client engine whose lines, from DEBUG up, reach `log`; destroyed with the rig unless Destroy'd first.
    TestClient& MakeClient() {
        clients_.push_back(std::make_unique<TestClient>());
        TestClient& client = *clients_.back();
        client.SetLoggingCallback(&zeltest::LogCapture::Callback, &log);
        client.SetLoggingLevel(3);
        return client;
    }
    // As the facade's destroy: Cleanup, then delete.
    void Destroy(std::unique_ptr<TestClient>& client) {
        if (!client) return;
        client->Cleanup();
        client.reset();
    }
    void Destroy(TestClient& client) {
        for (auto& held : clients_) {
            if (held.get() == &client) Destroy(held);
        }
    }

    // The client's queued log lines reach `log`.
    void Flush(TestClient& client) { client.ClientLogger()->FlushCallbacks(); }
    size_t Logged(TestClient& client, const std::string& part) {
        Flush(client);
        return log.Count(part);
    }

    DeviceGUID NullDevice(const std::string& name, bool input) {
        DeviceGUID guid{};
        EXPECT_EQ(ICEClient_CreateFakeNULLDevice(&guid, name.c_str(), input), ICE_NO_ERROR);
        fakes_.push_back(guid);
        Devices().Refresh();
        return guid;
    }
    // A fake device the test made itself (not listed until something refreshes), destroyed with the rig.
    DeviceGUID Kept(const DeviceGUID& guid) {
        fakes_.push_back(guid);
        return guid;
    }
    // The device list as the game gets it (which refreshes it).
    std::vector<DeviceInfo> DeviceList() {
        unsigned count = 64;
        std::vector<DeviceInfo> list(count);
        EXPECT_EQ(ICEClient_GetDeviceList(list.data(), &count), ICE_NO_ERROR);
        list.resize(count);
        return list;
    }
    // The identifier of a listed device by name.
    DeviceGUID Listed(const std::string& name) {
        for (const DeviceInfo& info : DeviceList()) {
            if (name == info.name) return info.guid;
        }
        ADD_FAILURE() << "no device named " << name;
        return {};
    }
    uint32_t OutputIndex(const DeviceGUID& guid) { return Devices().GetOutputDevice(guid)->GetId(); }
    uint32_t InputIndex(const DeviceGUID& guid) { return Devices().GetInputDevice(guid)->GetId(); }

    WendClientPrivate::DeviceManager& Devices() { return *GlobalDeviceManager(); }
    TickManager& Ticks() { return *GlobalTickManager(); }
    // One tick pass 10 ms later.
    int64_t Pass(int64_t ms = 10) {
        clock.AdvanceMs(ms);
        return Ticks().Tick();
    }

    platform::ManualClock clock;
    platform::ScopedClockSource useClock{clock};
    platform::VirtualSoundCard card;
    zeltest::LogCapture log;
    zeltest::LogCapture tickLog;  // for the tick manager's logger, which may write until shutdown

private:
    platform::SoundSystem* previousSound_;
    std::vector<std::unique_ptr<TestClient>> clients_;
    std::vector<DeviceGUID> fakes_;
};
