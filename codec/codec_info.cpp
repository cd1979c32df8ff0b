/*
 * Release frees the record's storage by swapping in empty containers.
 */
#include "codec/codec_info.h"

void CodecInfo::Release() {
    std::vector<uint32_t>().swap(rates);
    std::string().swap(name);
}
