#pragma once
// Client engines whose paths move between fake file devices (a tone from a file of their own, or a file they
// write) and the virtual card's devices.

#include "tests/audio/fake/au_file_fixtures.h"
#include "tests/engine/ice_client_rig.h"
#include "tests/support/external_tool.h"
#include "tests/support/start_line.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

class DevicePathRig : public ClientRig {
protected:
    DevicePathRig() { clock.SetTickMs(100000); }

    // Syllables at the rate, one second of them: four 250 ms tones of rising pitch, each faded in and out and
    // followed by 150 ms of silence, so the capture cleaner takes them for speech rather than a steady noise.
    static std::vector<float> Syllables(uint32_t rate) {
        std::vector<float> out(rate * 4 * 400 / 1000, 0.0f);
        const size_t on = rate / 4, period = rate * 400 / 1000;
        for (size_t i = 0; i < out.size(); ++i) {
            const size_t k = i / period, at = i % period;
            if (at >= on) continue;
            const double envelope = std::sin(M_PI * double(at) / double(on));
            out[i] = float(0.3 * envelope * std::sin(2.0 * M_PI * (220.0 + 110.0 * double(k)) * double(at) / rate));
        }
        return out;
    }

    // A fake file microphone that plays a tone (or the samples given, at 16 kHz) from a file of its own, looping.
    DeviceGUID FileInput(const char* name, const std::string& file, std::vector<float> samples = {}) {
        if (samples.empty()) {
            samples.resize(16000);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.25f * std::sin(2.0f * 3.14159265f * 440.0f * float(i) / 16000.0f);
        }
        zeltest::WriteBytes(dir.file(file), zeltest::AuBytes(24, 6, 16000, 1, samples));
        DeviceGUID guid{};
        EXPECT_EQ(ICEClient_CreateFakeFileInputDevice(&guid, name, dir.file(file).c_str(), -1), ICE_NO_ERROR);
        return Kept(guid);
    }
    DeviceGUID FileOutput(const char* name, const std::string& path) {
        DeviceGUID guid{};
        EXPECT_EQ(ICEClient_CreateFakeFileOutputDevice(&guid, name, path.c_str(), -1, false, -1), ICE_NO_ERROR);
        return Kept(guid);
    }

    // The size of a file in bytes, -1 when it does not exist.
    static long FileSize(const std::string& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
    }

    // The name of the path's device as the client engine gives it, with its answer in *answer.
    std::string Named(TestClient& client, PathFlags path, ICEError* answer) {
        DeviceInfo info{};
        *answer = client.GetDevice(path, &info, nullptr);
        return info.name;
    }

    // A thread that runs tick passes from the start line on, while `moving` holds.
    std::thread Ticking(const std::atomic<bool>& moving, zeltest::StartLine& line) {
        return std::thread([this, &moving, &line] {
            line.Arrive();
            while (moving) Pass();
        });
    }

    zeltest::TempDir dir;
};
