/*
 * Implements the three codec classes as thin wrappers over TollhavenCodec. Each fixes only the
 * mode it passes to the base constructor (1, 2 or 7), its id and its name. Each also supplies a
 * static Create/Destroy pair and a registry record that points back at that pair.
 */
#include "codec/tcs_codecs.h"

#include <new>

namespace {

constexpr uint32_t kTcsRate = 16000;

// Constant arrays, which the exit never destroys: a codec is named on whatever thread sets up a room's engine,
// also while the process exits.
constexpr char kTcs6Name[] = "TCS6";
constexpr char kTcs8Name[] = "TCS8";
constexpr char kTcs16Name[] = "TCS16";

// Allocates with nothrow new, so a failed allocation gives the registry's caller a null Codec*
// rather than an exception.
template <typename T>
Codec* Make(int32_t variant) {
    return new (std::nothrow) T(variant);
}

// Writes every field a registry record carries. Each codec lists exactly one rate, kTcsRate, and
// its own Create and Destroy, so a codec made through a record is freed by the matching delete.
void Fill(CodecInfo& info, CodecId id, const char* name, CodecInfo::CreateFunction create,
          CodecInfo::DestroyFunction destroy) {
    info.id = id;
    info.name = name;
    info.rates = {kTcsRate};
    info.create = create;
    info.destroy = destroy;
}

}  // namespace

TCS6::TCS6(int32_t variant) : TollhavenCodec(variant, 1) {}
TCS6::~TCS6() = default;
CodecId TCS6::GetId() const { return kId; }
std::string TCS6::GetName() const { return kTcs6Name; }
Codec* TCS6::Create(int32_t variant) { return Make<TCS6>(variant); }
void TCS6::Destroy(Codec* codec) { delete codec; }
void TCS6::GetCodecInfo(CodecInfo& info) { Fill(info, kId, kTcs6Name, &TCS6::Create, &TCS6::Destroy); }

TCS8::TCS8(int32_t variant) : TollhavenCodec(variant, 2) {}
TCS8::~TCS8() = default;
CodecId TCS8::GetId() const { return kId; }
std::string TCS8::GetName() const { return kTcs8Name; }
Codec* TCS8::Create(int32_t variant) { return Make<TCS8>(variant); }
void TCS8::Destroy(Codec* codec) { delete codec; }
void TCS8::GetCodecInfo(CodecInfo& info) { Fill(info, kId, kTcs8Name, &TCS8::Create, &TCS8::Destroy); }

TCS16::TCS16(int32_t variant) : TollhavenCodec(variant, 7) {}
TCS16::~TCS16() = default;
CodecId TCS16::GetId() const { return kId; }
std::string TCS16::GetName() const { return kTcs16Name; }
Codec* TCS16::Create(int32_t variant) { return Make<TCS16>(variant); }
void TCS16::Destroy(Codec* codec) { delete codec; }
void TCS16::GetCodecInfo(CodecInfo& info) { Fill(info, kId, kTcs16Name, &TCS16::Create, &TCS16::Destroy); }
