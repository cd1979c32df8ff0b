#pragma once
// The three transform codecs, one mode each: TCS6 (id 19, mode 1, at most 48 bytes a frame), TCS8 (id 20,
// mode 2, 60 bytes) and TCS16 (id 21, mode 7, 120 bytes). Each has a factory pair and a registry record;
// the codec manager registers TCS8 and TCS16 only.

#include "codec/codec_info.h"
#include "codec/tollhaven_codec.h"

class TCS6 : public TollhavenCodec {
public:
    static constexpr CodecId kId = 19;
    explicit TCS6(int32_t variant);
    ~TCS6() override;
    CodecId GetId() const override;
    std::string GetName() const override;

    static Codec* Create(int32_t variant);
    static void Destroy(Codec* codec);
    static void GetCodecInfo(CodecInfo& info);
};

class TCS8 : public TollhavenCodec {
public:
    static constexpr CodecId kId = 20;
    explicit TCS8(int32_t variant);
    ~TCS8() override;
    CodecId GetId() const override;
    std::string GetName() const override;

    static Codec* Create(int32_t variant);
    static void Destroy(Codec* codec);
    static void GetCodecInfo(CodecInfo& info);
};

class TCS16 : public TollhavenCodec {
public:
    static constexpr CodecId kId = 21;
    explicit TCS16(int32_t variant);
    ~TCS16() override;
    CodecId GetId() const override;
    std::string GetName() const override;

    static Codec* Create(int32_t variant);
    static void Destroy(Codec* codec);
    static void GetCodecInfo(CodecInfo& info);
};
