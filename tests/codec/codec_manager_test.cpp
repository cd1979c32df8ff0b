// The codec manager: its registrations, look-ups by id and name, creation and destruction, rates and
// description.
#include "codec/codec_manager.h"
#include "codec/tcs_codecs.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using List = std::vector<std::pair<CodecId, std::string>>;

TEST(CodecManager, RegistersTcs8AndTcs16Only) {
    // A second call returns the same manager, so every test here works on one registry.
    CodecManager* manager = CodecManager::Instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(CodecManager::Instance(), manager);
    // Only ids 20 and 21 are listed; id 19, which TCS6 reports, is not registered.
    EXPECT_EQ(manager->ListCodecs(), (List{{20, "TCS8"}, {21, "TCS16"}}));
    EXPECT_EQ(manager->GetName(20), "TCS8");
    EXPECT_EQ(manager->GetName(21), "TCS16");
    EXPECT_EQ(manager->GetName(19), "");
    EXPECT_EQ(manager->GetName(0), "");
    EXPECT_EQ(manager->GetId("TCS8"), 20);
    EXPECT_EQ(manager->GetId("TCS16"), 21);
    EXPECT_EQ(manager->GetId("TCS6"), 0);
    // Name look-up is exact and case-sensitive: "tcs8", unknown names and the empty name all give
    // id 0, and unknown ids give an empty name.
    EXPECT_EQ(manager->GetId("tcs8"), 0);
    EXPECT_EQ(manager->GetId(""), 0);
    EXPECT_EQ(manager->GetRates(20), std::vector<uint32_t>{16000});
    EXPECT_EQ(manager->GetRates(21), std::vector<uint32_t>{16000});
    EXPECT_TRUE(manager->GetRates(5).empty());
    EXPECT_TRUE(manager->GetRates(19).empty());
    // Description gives the codec count, then one indented line per codec with its id, name and
    // rate.
    EXPECT_EQ(manager->Description(), "Codecs: 2\n  20 TCS8: 16000 Hz\n  21 TCS16: 16000 Hz\n");
}

TEST(CodecManager, CreatesAndDestroysByIdWithTheTransformInside) {
    CodecManager* manager = CodecManager::Instance();
    // Ids outside the registry, TCS6's 19 among them, create nothing.
    EXPECT_EQ(manager->CreateCodec(19), nullptr);
    EXPECT_EQ(manager->CreateCodec(0), nullptr);
    EXPECT_EQ(manager->CreateCodec(22), nullptr);
    for (CodecId id : {CodecId{20}, CodecId{21}}) {
        Codec* codec = manager->CreateCodec(id);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->GetId(), id);
        EXPECT_EQ(codec->GetName(), manager->GetName(id));
        EXPECT_EQ(codec->GetVariant(), 1);
        EXPECT_EQ(codec->GetRate(), 16000u);
        EXPECT_EQ(codec->GetCarriedSample(), 0.0f);
        // TCS8 wraps a transform codec running mode 2, and TCS16 one running mode 7.
        EXPECT_EQ(dynamic_cast<TollhavenCodec*>(codec)->Mode(), id == 20 ? 2 : 7);
        manager->DestroyCodec(codec);  // the leak checker of the sanitizer build sees whether it was freed
    }
    manager->DestroyCodec(nullptr);
    // A codec whose id is not registered is left to its owner.
    std::unique_ptr<Codec> six(TCS6::Create(1));
    manager->DestroyCodec(six.get());
    EXPECT_EQ(six->GetName(), "TCS6");
}

TEST(CodecInfo, RecordsOfTheThreeCodecs) {
    CodecInfo info;
    TCS6::GetCodecInfo(info);
    EXPECT_EQ(info.id, 19);
    EXPECT_EQ(info.name, "TCS6");
    EXPECT_EQ(info.rates, std::vector<uint32_t>{16000});
    // The record's own create and destroy work without the manager; variant 0 runs mode 1.
    Codec* codec = info.create(0);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->GetVariant(), 0);
    EXPECT_EQ(dynamic_cast<TollhavenCodec*>(codec)->Mode(), 1);
    info.destroy(codec);
    info.destroy(nullptr);
    // Release empties the record's name and rates, so the same record can be filled again by the
    // next GetCodecInfo.
    info.Release();
    EXPECT_TRUE(info.name.empty());
    EXPECT_TRUE(info.rates.empty());
    TCS8::GetCodecInfo(info);
    EXPECT_EQ(info.id, 20);
    TCS16::GetCodecInfo(info);
    EXPECT_EQ(info.id, 21);
    EXPECT_EQ(info.name, "TCS16");
}

}  // namespace
