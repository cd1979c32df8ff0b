#pragma once
// The process-wide registry of codecs, by id and by name. It is made on first use, registers TCS8 and
// TCS16, and is only read afterwards; it lives until the process ends. Unknown ids and names give null,
// an empty text, 0 or an empty list rather than errors.

#include "codec/codec_info.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class CodecManager {
public:
    // The manager, made with its registrations on the first call.
    static CodecManager* Instance();

    // Inserts the record under its id and under its name, replacing what is there.
    void Register(const CodecInfo& info);

    // Name of a registered id; empty when the id is unknown.
    std::string GetName(CodecId id) const;
    // Id of a registered name (exact, case-sensitive); 0 when unknown.
    CodecId GetId(const std::string& name) const;
    // (id, name) of every registered codec in ascending id order.
    std::vector<std::pair<CodecId, std::string>> ListCodecs() const;
    // A new codec with the transform inside (variant 1); null for an unknown id or when out of memory.
    Codec* CreateCodec(CodecId id) const;
    // Destroys a codec through its record; one whose id is not registered, or null, is left alone.
    void DestroyCodec(Codec* codec) const;
    // The rates a codec takes; empty for an unknown id.
    std::vector<uint32_t> GetRates(CodecId id) const;
    // What the engine logs when it is configured: one line per registered codec.
    std::string Description() const;

private:
    CodecManager();

    std::map<CodecId, CodecInfo> byId_;
    std::map<std::string, CodecInfo> byName_;
};
