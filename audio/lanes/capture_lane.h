#pragma once
// What a capture device needs of the input lane that owns it: somewhere to hand its blocks, and the logger
// it borrows. InputLane implements it; device tests use small fakes.

#include <cstdint>
#include <memory>

class Logger;

class CaptureLane {
public:
    virtual ~CaptureLane() = default;
    // Takes a delivery of count mono float samples at 16000 Hz; the lane owns the buffer from here on.
    virtual void ProcessCapturedData(uint32_t count, std::unique_ptr<float[]> samples) = 0;
    // The logger of one of the lane's engines, or null while none is registered.
    virtual std::shared_ptr<Logger> GetLogger() = 0;
};
