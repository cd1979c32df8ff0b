#pragma once
// What every exported function does around its work: the client made on first use, the work kept from
// throwing across the C boundary, and the "Error %s" line of a failure.

#include "client/result_codes.h"
#include "client/zel_client.h"

#include <exception>

// The work's result, or 100 ("Internal error") with a CRITICAL line when it threw.
template <class Work>
ZEL_Error ContainFailure(ZEL_client& client, const char* tag, Work&& work) noexcept {
    try {
        return work();
    } catch (const std::exception& failure) {
        client.LogUnexpectedFailure(tag, failure.what());
    } catch (...) {
        client.LogUnexpectedFailure(tag, nullptr);
    }
    return ZEL_INTERNAL_ERROR;
}

// Runs work that logs nothing itself and logs its failure under the tag.
template <class Work>
ZEL_Error RunLogged(ZEL_client& client, const char* tag, Work&& work) noexcept {
    const ZEL_Error result = ContainFailure(client, tag, work);
    if (result != ZEL_NO_ERROR) client.LogCallError(tag, result);
    return result;
}
