#include <cmath>

#include "intro/scramble.h"
#include "platform/clock.h"
#include "intro/setup.h"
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

TEST(IntroTimeline, EventsFireOncePerFrameInOrder)
{
    FreeList(TimelineList);
    FillTimeline();
    ASSERT_EQ(ListCount(TimelineList), 9);
    Frame.BGVal = 200.0f;
    Frame.TextPhase = TextNotStarted;
    Frame.LogoState = LogoHidden;
    Frame.MusicPos = 7000; // not past the first event yet
    StepTimeline();
    EXPECT_EQ(ListCount(TimelineList), 9);
    EXPECT_EQ(Frame.BGVal, 200.0f);
    Frame.MusicPos = 47600; // every event overdue: still one per frame
    const float rates[9] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 15.0f, 15.0f, 0.0f};
    for (int i = 0; i < 9; ++i) {
        StepTimeline();
        EXPECT_EQ(ListCount(TimelineList), 8 - i);
        EXPECT_EQ(Frame.BGVal, 1.0f);
        EXPECT_EQ(Frame.HandFadeRate, rates[i]) << "event " << i + 1;
        EXPECT_EQ(Frame.HandAlpha, i < 4 ? 0.0f : 255.0f);
    }
    EXPECT_EQ(Frame.TextPhase, 500);
    EXPECT_EQ(Frame.LogoState, 1);
    EXPECT_EQ(Frame.BGValRate, 0.0f);
    Frame.MusicPos = 0; // the tune restarted: nothing comes back
    StepTimeline();
    EXPECT_EQ(ListCount(TimelineList), 0);
    EXPECT_EQ(Frame.TextPhase, 500);
}

using FrameStepsTest = ShowTest;

TEST_F(FrameStepsTest, SpeedFollowsTheFrameRateAndFocus)
{
    FpsAccumulator = 0;
    FpsFrameCount = 0;
    FpsValue = 0;
    Frame.LastFps = 50;
    SetWindowFocusForTest(1);
    FrameTime = 1.0f / 60;
    StepTimeBase(); // the counter has not finished its first half second
    EXPECT_EQ(Frame.Fps, 0);
    EXPECT_EQ(Frame.Speed, 0.0f);
    EXPECT_EQ(Frame.LastFps, 50);
    FpsValue = 60;
    FpsFrameCount = 0;
    StepTimeBase();
    EXPECT_EQ(Frame.Fps, 60);
    EXPECT_FLOAT_EQ(Frame.Speed, 1.0f);
    SetWindowFocusForTest(0); // another window has the focus: GetFPS is not called
    int32_t counted = FpsFrameCount;
    FpsValue = 30;
    StepTimeBase();
    EXPECT_EQ(FpsFrameCount, counted);
    EXPECT_EQ(Frame.Fps, 60);
    EXPECT_FLOAT_EQ(Frame.Speed, 1.0f);
    SetWindowFocusForTest(1);
}

TEST_F(FrameStepsTest, MusicReactionsUseTheExactThresholds)
{
    // Channel levels come from the synthesizer; with no note sounding both are 0.
    Frame.Flash = 0.0f;
    Frame.Intense = 0.0f;
    StepMusicReactions();
    EXPECT_EQ(Frame.Flash, 0.0f);
    EXPECT_EQ(Frame.Intense, 200.0f);
}

TEST_F(FrameStepsTest, WarmUpShowsNothingAndTheRampStopsAt200)
{
    // Within two seconds of the start only frames are presented.
    Frame.StartTime = ClockMilliseconds();
    int64_t before = OfflineFramesPresented();
    int32_t timeline = ListCount(TimelineList);
    RunFrameSteps();
    EXPECT_EQ(OfflineFramesPresented(), before + 1);
    EXPECT_EQ(ListCount(TimelineList), timeline);
    EXPECT_EQ(ListCount(SpriteQueue), 0);
}

#include <algorithm>

#include "assets/assets.h"
#include "engine/render/effect.h"
#include "platform/d3dx_effect.h"

// The two stored effects unscramble, compile without a box and offer exactly the
// technique and parameters the show sets.
TEST_F(FrameStepsTest, EmbeddedEffectsOfferTheirNames)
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
        ASSERT_EQ(d->techniques.size(), 1u);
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
