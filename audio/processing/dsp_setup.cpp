/*
 * Runs the library's processor dispatch once; that first status, even a failure, is returned to
 * every later caller without a retry.
 */
#include "audio/processing/dsp_setup.h"

#include "dsp/processor.h"

#include <mutex>

int InitSignalProcessingOnce() {
    static std::mutex lock;
    static bool done = false;
    static DspStatus status = dspOk;
    std::lock_guard<std::mutex> hold(lock);
    if (!done) {
        status = dspInitProcessorDispatch();
        done = true;
    }
    return status;
}
