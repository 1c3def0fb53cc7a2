// Start-up tables, the stored effect sources and how they unscramble.
#include <algorithm>

#include "assets/assets.h"
#include "engine/render/effect.h"
#include "intro/scramble.h"
#include "intro/setup.h"
#include "platform/d3dx_effect.h"
#include "platform/effect_source.h"
#include "tests/intro/show_fixture.h"

TEST(IntroTables, HeightAndBobTables)
{
    BuildTables();
    EXPECT_EQ(HeightTable[0], 0.0f);
    EXPECT_FLOAT_EQ(HeightTable[180], 50.0f);
    EXPECT_GT(HeightTable[360], 0.0f); // pi in single precision: not exactly zero
    EXPECT_NEAR(HeightTable[360], 4.4e-6f, 0.2e-6f);
    EXPECT_EQ(BobTable[90], 10);
    EXPECT_EQ(BobTable[270], -10);
    EXPECT_EQ(BobTable[0], 0);
    EXPECT_EQ(BobTable[360], 0);
}

TEST(IntroScramble, RoundTripChaffAndKeyAdvance)
{
    const std::string plain = "uniform float BGVal;\nvoid main() { outColor = vec4(1.0); }\n";
    for (int chaff : {0, 1, 7, 24}) {
        std::string stored = ScrambleSource(plain, chaff);
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(UnscrambleSource(stored), plain) << "chaff every " << chaff;
        EXPECT_EQ(stored.find("uniform"), std::string::npos); // not plain text
    }
    // A stored character whose shifted code reaches the limit leaves nothing, but the key
    // still moves on: the character after it unscrambles with the next key value.
    std::string stored;
    stored.push_back(char(ScrambleLimit + ScrambleOffset - ScrambleKey[0])); // lands exactly on the limit
    stored.push_back(char('A' + ScrambleOffset - ScrambleKey[1]));
    EXPECT_EQ(UnscrambleSource(stored), "A");
    EXPECT_EQ(ScrambleSource(std::string("\xC3\xA9"), 0), ""); // not storable
}

using EffectSourceTest = ShowTest;

// The two stored effects unscramble, compile without a box and offer exactly the
// technique and parameters the show sets.
TEST_F(EffectSourceTest, EmbeddedEffectsOfferTheirNames)
{
    struct Expect {
        int asset;
        const char* technique;
        std::vector<std::string> textures, floats;
    } expects[2] = {
        {AssetEffect1, "PostProcess", {"texture0", "texture2"}, {"BGVal", "Intense", "time"}},
        {AssetEffect2, nullptr, {"texture0"}, {"postfx", "time"}},
    };
    for (const Expect& e : expects) {
        std::string stored(reinterpret_cast<const char*>(AssetStart(e.asset)), size_t(AssetLength(e.asset)));
        ASSERT_FALSE(stored.empty());
        std::string source = UnscrambleSource(stored);
        EXPECT_NE(source.find("@technique"), std::string::npos);
        EXPECT_EQ(stored.find("@technique"), std::string::npos);
        int boxes = MessageBoxCount();
        Handle fx = CreateEffect(source.c_str());
        ASSERT_NE(fx, 0u) << LastMessageBoxText();
        EXPECT_EQ(MessageBoxCount(), boxes);
        D3DXEffect* d = FindEffect(fx)->effect;
        EffectSource parsed;
        ASSERT_TRUE(ParseEffectSource(source.data(), source.size(), &parsed, nullptr));
        ASSERT_EQ(parsed.techniques.size(), 1u);
        if (e.technique) {
            EXPECT_EQ(SetEffectTechnique(fx, e.technique), 1);
        }
        std::vector<std::string> textures, floats;
        for (const D3DXEffect::Parameter& p : d->parameters) (p.isTexture ? textures : floats).push_back(p.name);
        std::sort(textures.begin(), textures.end());
        std::sort(floats.begin(), floats.end());
        EXPECT_EQ(textures, e.textures);
        EXPECT_EQ(floats, e.floats);
        FreeEffect(fx);
    }
}
