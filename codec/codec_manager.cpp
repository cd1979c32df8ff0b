/*
 * Builds the process-wide codec registry. The constructor fills it from the two codec families'
 * GetCodecInfo, and every other method looks a record up by id or by name. Register copies each
 * record into both maps, so each map holds its own copy. Creating and destroying a codec go
 * through the function pointers in the record found.
 */
#include "codec/codec_manager.h"

#include "codec/tcs_codecs.h"

namespace {

// The variant that CreateCodec hands to every create function.
constexpr int32_t kTransformInside = 1;

}  // namespace

CodecManager::CodecManager() {
    // The same record is refilled for the second codec. Register has already copied the first one
    // into both maps, so reusing it leaves them untouched.
    CodecInfo info;
    TCS8::GetCodecInfo(info);
    Register(info);
    TCS16::GetCodecInfo(info);
    Register(info);
}

CodecManager* CodecManager::Instance() {
    // Never destroyed: codecs made through it may outlive every static destructor's order.
    static CodecManager* const instance = new CodecManager();
    return instance;
}

void CodecManager::Register(const CodecInfo& info) {
    // The two maps are replaced independently, so a name registered under two ids resolves to the
    // later id.
    byId_.insert_or_assign(info.id, info);
    byName_.insert_or_assign(info.name, info);
}

std::string CodecManager::GetName(CodecId id) const {
    const auto it = byId_.find(id);
    return it == byId_.end() ? std::string() : it->second.name;
}

CodecId CodecManager::GetId(const std::string& name) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? CodecId{0} : it->second.id;
}

std::vector<std::pair<CodecId, std::string>> CodecManager::ListCodecs() const {
    std::vector<std::pair<CodecId, std::string>> list;
    for (const auto& [id, info] : byId_) list.emplace_back(id, info.name);
    return list;
}

Codec* CodecManager::CreateCodec(CodecId id) const {
    const auto it = byId_.find(id);
    // A record without a create function gives null, the same as an unknown id.
    if (it == byId_.end() || !it->second.create) return nullptr;
    return it->second.create(kTransformInside);
}

void CodecManager::DestroyCodec(Codec* codec) const {
    if (!codec) return;
    // The record is found by the id the codec reports, so destroy runs only when that id is
    // registered.
    const auto it = byId_.find(codec->GetId());
    if (it == byId_.end() || !it->second.destroy) return;
    it->second.destroy(codec);
}

std::vector<uint32_t> CodecManager::GetRates(CodecId id) const {
    const auto it = byId_.find(id);
    return it == byId_.end() ? std::vector<uint32_t>() : it->second.rates;
}

std::string CodecManager::Description() const {
    // The count line is followed by one line per codec in ascending id order, each listing its
    // rates with an Hz suffix.
    std::string text = "Codecs: " + std::to_string(byId_.size()) + "\n";
    for (const auto& [id, info] : byId_) {
        text += "  " + std::to_string(id) + " " + info.name + ":";
        for (uint32_t rate : info.rates) text += " " + std::to_string(rate) + " Hz";
        text += "\n";
    }
    return text;
}
