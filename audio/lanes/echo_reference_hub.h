#pragma once
// The process-wide record of what every output has played, so that each input lane can read the sum of all
// outputs as its echo reference.
//
// Each registered output owns a ring of the last 1.2 s of committed frames; each reader (an input lane) has
// its own read position in every ring. Every operation holds the hub's lock for its whole run, so a reader
// never sees half a frame. Calls for an output id that is not registered are ignored.

#include "foundation/resource_lock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>

class EchoReferenceHub {
public:
    static constexpr uint32_t kFrameSamples = 960;
    static constexpr uint32_t kRingSamples = 19200;
    static constexpr uint32_t kBlockSamples = 320;

    struct ReaderPosition {
        uint32_t available = 0;
        uint32_t readIndex = 0;
    };

    struct EchoRing {
        float accumulator[kFrameSamples] = {};
        float ring[kRingSamples] = {};
        std::map<uint32_t, ReaderPosition> readers;
        uint32_t writeIndex = 0;
        uint32_t addCount = 0;
    };

    EchoReferenceHub() = default;
    EchoReferenceHub(const EchoReferenceHub&) = delete;
    EchoReferenceHub& operator=(const EchoReferenceHub&) = delete;

    // False when the id is known already.
    bool RegisterOutput(uint32_t outputId);
    // False when the id is unknown.
    bool UnregisterOutput(uint32_t outputId);
    bool AddReader(uint32_t readerId);
    bool RemoveReader(uint32_t readerId);

    void BeginFrame(uint32_t outputId);
    // Adds min(count, 960) samples of one channel into the frame being assembled.
    void AddPlayed(uint32_t outputId, const float* samples, uint32_t count);
    // Writes the assembled frame into the ring; nothing when no channel was added since BeginFrame.
    void CommitFrame(uint32_t outputId);
    // The reader's next 320 samples summed over every output; zeros where a ring has nothing left.
    void ReadReference(uint32_t readerId, float* destination);
    // Restarts the ring with every reader max(latency - 320, 0) samples of silence behind.
    void ResetOutput(uint32_t outputId, int32_t latencySamples);

    // A copy of a reader's position in an output's ring, for tests and dumps; false when either is unknown.
    bool GetReaderPosition(uint32_t outputId, uint32_t readerId, ReaderPosition* position);

private:
    EchoRing* Find(uint32_t outputId);

    ResourceLockImpl lock_;
    std::map<uint32_t, std::unique_ptr<EchoRing>> outputs_;
    std::set<uint32_t> readers_;
};

// The hub of the process: set by the device manager's start-up, cleared at its shutdown; null otherwise
// (lanes and devices then use no hub).
EchoReferenceHub* GetEchoReferenceHub();
void SetEchoReferenceHub(EchoReferenceHub* hub);
