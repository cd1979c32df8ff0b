/*
 * Wraps one DFT spec of the signal-processing library and its work buffer. Init replaces both, and
 * the two transforms pass them to the library's inverse and forward entry points.
 */
#include "audio/processing/complex_dft.h"

#include "dsp/dsp.h"


namespace {

constexpr int kNoScaling = 8;

}  // namespace

ComplexDft::~ComplexDft() { Free(); }

void ComplexDft::Free() {
    if (spec_) dspDftFree(spec_);
    dspFree(buffer_);
    spec_ = nullptr;
    buffer_ = nullptr;
    length_ = 0;
}

bool ComplexDft::Init(int32_t n) {
    // Freeing first means a failed Init leaves the object empty, not holding the old spec.
    Free();
    DspDftSpec* spec = nullptr;
    if (dspDftCreate(&spec, n, kNoScaling, 0) != dspOk || !spec) return false;
    int size = 0;
    if (dspDftGetBufferSize(spec, &size) != dspOk || size < 0) {
        dspDftFree(spec);
        return false;
    }
    uint8_t* buffer = nullptr;
    // A spec that needs no work buffer gets none, and a null buffer goes to the transforms.
    if (size > 0) {
        buffer = dspAllocBytes(size);
        if (!buffer) {
            dspDftFree(spec);
            return false;
        }
    }
    spec_ = spec;
    buffer_ = buffer;
    length_ = n;
    return true;
}

bool ComplexDft::Transform(const DspComplex32* source, DspComplex32* destination) {
    return spec_ && dspDftInverse(source, destination, spec_, buffer_) == dspOk;
}

bool ComplexDft::TransformConjugate(const DspComplex32* source, DspComplex32* destination) {
    return spec_ && dspDftForward(source, destination, spec_, buffer_) == dspOk;
}
