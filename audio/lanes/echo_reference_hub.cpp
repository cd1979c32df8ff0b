/*
 * Keeps, under a single lock, one ring per registered output and a read position for each reader
 * in every ring. Played audio enters frame by frame: BeginFrame clears the accumulator, AddPlayed
 * sums channels into it, and CommitFrame copies the 960 samples into the ring and credits every
 * reader. ReadReference drains 320 samples per reader from each ring and sums them. Outputs and
 * readers may register in either order, since each side creates positions for the other at the
 * ring's current write index. A global atomic pointer publishes the hub to the rest of the
 * process.
 */
#include "audio/lanes/echo_reference_hub.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace {
// The pointer only publishes the hub; nothing here creates or deletes it.
std::atomic<EchoReferenceHub*> g_hub{nullptr};
}

EchoReferenceHub* GetEchoReferenceHub() { return g_hub.load(); }
void SetEchoReferenceHub(EchoReferenceHub* hub) { g_hub.store(hub); }

EchoReferenceHub::EchoRing* EchoReferenceHub::Find(uint32_t outputId) {
    auto it = outputs_.find(outputId);
    return it == outputs_.end() ? nullptr : it->second.get();
}

bool EchoReferenceHub::RegisterOutput(uint32_t outputId) {
    ScopedLock hold(&lock_);
    if (outputs_.count(outputId)) return false;
    auto ring = std::make_unique<EchoRing>();
    // Readers that already exist join at the current write index with nothing available, so they
    // first see the next committed frame.
    for (uint32_t reader : readers_) ring->readers[reader] = ReaderPosition{0, ring->writeIndex};
    outputs_[outputId] = std::move(ring);
    return true;
}

bool EchoReferenceHub::UnregisterOutput(uint32_t outputId) {
    ScopedLock hold(&lock_);
    return outputs_.erase(outputId) != 0;
}

bool EchoReferenceHub::AddReader(uint32_t readerId) {
    ScopedLock hold(&lock_);
    if (!readers_.insert(readerId).second) return false;
    // The new reader starts empty in every ring and never sees audio committed before it joined.
    for (auto& [id, ring] : outputs_) ring->readers[readerId] = ReaderPosition{0, ring->writeIndex};
    return true;
}

bool EchoReferenceHub::RemoveReader(uint32_t readerId) {
    ScopedLock hold(&lock_);
    if (!readers_.erase(readerId)) return false;
    for (auto& [id, ring] : outputs_) ring->readers.erase(readerId);
    return true;
}

void EchoReferenceHub::BeginFrame(uint32_t outputId) {
    ScopedLock hold(&lock_);
    EchoRing* ring = Find(outputId);
    if (!ring) return;
    std::fill(std::begin(ring->accumulator), std::end(ring->accumulator), 0.0f);
    ring->addCount = 0;
}

void EchoReferenceHub::AddPlayed(uint32_t outputId, const float* samples, uint32_t count) {
    ScopedLock hold(&lock_);
    EchoRing* ring = Find(outputId);
    if (!ring) return;
    // Samples past 960 are dropped. A null pointer still counts as an added channel, so the commit
    // then writes whatever the other channels summed, or silence.
    const uint32_t n = std::min(count, kFrameSamples);
    if (samples) {
        for (uint32_t i = 0; i < n; ++i) ring->accumulator[i] += samples[i];
    }
    ring->addCount += 1;
}

void EchoReferenceHub::CommitFrame(uint32_t outputId) {
    ScopedLock hold(&lock_);
    EchoRing* ring = Find(outputId);
    if (!ring || ring->addCount == 0) return;
    for (uint32_t i = 0; i < kFrameSamples; ++i) {
        ring->ring[ring->writeIndex] = ring->accumulator[i];
        // The ring holds 19200 samples, exactly 20 frames of 960.
        ring->writeIndex = (ring->writeIndex + 1) % kRingSamples;
    }
    for (auto& [id, position] : ring->readers) {
        position.available += kFrameSamples;
        // A reader at 18240 available reaches 19200 after this frame. Its read index jumps to the
        // write index, where the oldest surviving sample sits.
        if (position.available >= kRingSamples) {
            // The reader lost the oldest samples: it reads the whole ring, oldest first.
            position.readIndex = ring->writeIndex;
            position.available = kRingSamples;
        }
    }
}

void EchoReferenceHub::ReadReference(uint32_t readerId, float* destination) {
    ScopedLock hold(&lock_);
    // destination must hold 320 floats; with no outputs it stays all zeros.
    std::fill(destination, destination + kBlockSamples, 0.0f);
    if (outputs_.empty()) return;
    std::vector<float> scratch(kBlockSamples);
    for (auto& [id, ring] : outputs_) {
        // scratch is cleared for each ring, so a ring with only 100 samples available for this
        // reader adds those 100 and zeros for the remaining 220. A ring that does not know this
        // reader adds only zeros.
        std::fill(scratch.begin(), scratch.end(), 0.0f);
        auto it = ring->readers.find(readerId);
        if (it != ring->readers.end()) {
            ReaderPosition& position = it->second;
            for (uint32_t i = 0; i < kBlockSamples && position.available > 0; ++i) {
                scratch[i] = ring->ring[position.readIndex];
                position.available -= 1;
                position.readIndex = (position.readIndex + 1) % kRingSamples;
            }
        }
        for (uint32_t i = 0; i < kBlockSamples; ++i) destination[i] += scratch[i];
    }
}

void EchoReferenceHub::ResetOutput(uint32_t outputId, int32_t latencySamples) {
    ScopedLock hold(&lock_);
    EchoRing* ring = Find(outputId);
    if (!ring) return;
    // A latency longer than the ring cannot be honoured; the ring's length is the most a reader can lag.
    int64_t delay = int64_t(latencySamples) - int64_t(kBlockSamples);
    delay = std::clamp<int64_t>(delay, 0, kRingSamples - 1);
    std::fill(std::begin(ring->ring), std::end(ring->ring), 0.0f);
    ring->writeIndex = uint32_t(delay);
    // The ring is all zeros from index 0 up to the new write index, and each reader reads from 0
    // with delay samples available. Each reader therefore gets delay samples of silence before the
    // next committed frame.
    for (auto& [id, position] : ring->readers) position = ReaderPosition{uint32_t(delay), 0};
}

bool EchoReferenceHub::GetReaderPosition(uint32_t outputId, uint32_t readerId, ReaderPosition* position) {
    ScopedLock hold(&lock_);
    EchoRing* ring = Find(outputId);
    if (!ring) return false;
    auto it = ring->readers.find(readerId);
    if (it == ring->readers.end()) return false;
    *position = it->second;
    return true;
}
