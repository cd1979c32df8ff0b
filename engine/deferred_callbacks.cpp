/*
 * Copies a capsule's bytes at construction, treating a negative length as empty, so the caller's
 * buffer may be freed before Invoke hands the copy to the function.
 */
#include "engine/deferred_callbacks.h"

DeferredCapsuleCallback::DeferredCapsuleCallback(CapsuleFunction function, const void* data, int32_t length,
                                                 void* user)
    : function_(function),
      data_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + (length > 0 ? length : 0)),
      length_(length > 0 ? length : 0),
      user_(user) {}

void DeferredCapsuleCallback::Invoke() {
    if (function_) function_(data_.data(), length_, user_);
}
