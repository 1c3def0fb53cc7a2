// Frame steps: time base, timeline, music reactions, warm-up, the BGVal ramp and the hidden pass.
#include <bit>
#include <cmath>
#include <vector>

#include "assets/assets.h"
#include "engine/music/tune_player.h"
#include "intro/pictures.h"
#include "intro/setup.h"
#include "platform/audio_output.h"
#include "tools/tunewriter/tune_writer.h"
#include "platform/clock.h"
#include "tests/intro/show_fixture.h"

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

// Tests that set the focus switch have it read the real focus again afterwards,
// also when an assertion ends them early.
class FrameStepsTest : public ShowTest {
protected:
    void TearDown() override { SetWindowFocusForTest(-1); }
};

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
}

TEST(MusicReactions, ExactThresholdsAtAndAcrossTheirBoundaries)
{
    // The thresholds as their bit patterns: channel 5 flashes at or above, channel 7
    // lowers the intensity only strictly above.
    const float flash = std::bit_cast<float>(0x3FBB5AC0u), intense = std::bit_cast<float>(0x066E1590u);
    const float below5 = std::nextafter(flash, 0.0f), above5 = std::nextafter(flash, 2.0f);
    const float below7 = std::nextafter(intense, 0.0f), above7 = std::nextafter(intense, 1.0f);
    struct Case {
        float level5, level7;
        float flash, intense; // expected, from Flash 10 and Intense 0
    } cases[] = {
        {0.0f, 0.0f, 10.0f, 200.0f},    {below5, 0.0f, 10.0f, 200.0f}, {flash, 0.0f, 255.0f, 200.0f},
        {above5, 0.0f, 255.0f, 200.0f}, {0.0f, below7, 10.0f, 200.0f}, {0.0f, intense, 10.0f, 200.0f},
        {0.0f, above7, 10.0f, 50.0f},   {flash, above7, 255.0f, 50.0f},
    };
    for (const Case& c : cases) {
        Frame.Flash = 10.0f;
        Frame.Intense = 0.0f;
        ReactToChannelLevels(c.level5, c.level7);
        EXPECT_EQ(Frame.Flash, c.flash) << "channel 5 at " << c.level5;
        EXPECT_EQ(Frame.Intense, c.intense) << "channel 7 at " << c.level7;
    }
}

// A tune that sounds one channel only (a long loud note): the eyes flash on channel 5
// alone, the effect's intensity drops on channel 7 alone, and silence does neither.
TEST_F(FrameStepsTest, MusicReactionsReadTheChannels)
{
    struct Case {
        int channel; // -1: silence
        float flash, intense;
    } cases[] = {{-1, 0.0f, 200.0f}, {5, 255.0f, 200.0f}, {7, 0.0f, 50.0f}};
    for (const Case& c : cases) {
        TuneSource source;
        source.Tempos = {{0, 500000, 4, 4, 0}};
        source.LastTick = 960;
        if (c.channel >= 0) source.Channels[c.channel].Notes = {{0, 960, 60, 127}};
        else source.Channels[0].Notes = {{900, 10, 60, 1}}; // nothing sounds in the first beats
        std::vector<uint8_t> tune;
        std::string error;
        ASSERT_EQ(WriteTune(source, &tune, &error), 1) << error;
        ASSERT_EQ(LoadMusic(tune.data(), tune.size()), 1);
        PlayMusic(0);
        std::vector<float> buffer(2 * 4410);
        AudioOutputPull(buffer.data(), 4410); // 0.1 s into the note
        Frame.Flash = 0.0f;
        Frame.Intense = 0.0f;
        StepMusicReactions();
        EXPECT_EQ(Frame.Flash, c.flash) << "channel " << c.channel;
        EXPECT_EQ(Frame.Intense, c.intense) << "channel " << c.channel;
    }
    // The show's tune again, from its start, for the tests that follow.
    LoadMusic(AssetStart(AssetTune), size_t(AssetLength(AssetTune)));
    PlayMusic(0);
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

    // After it, BGVal grows by Speed x BGValRate per frame while below 200, with no
    // clamp: it stops at the first value at or above 200.
    Frame.StartTime = ClockMilliseconds() - 5000;
    FreeList(TimelineList); // no event sets BGVal meanwhile
    SetWindowFocusForTest(1);
    Frame.BGVal = 199.5f;
    Frame.BGValRate = 0.3f;
    float speed = 0.0f;
    for (int frame = 0; frame < 4; ++frame) {
        FpsValue = 60; // Speed 1.2 x 50 / 60
        FpsAccumulator = 0.0f;
        FpsFrameCount = 0;
        float value = Frame.BGVal;
        RunFrameSteps();
        speed = Frame.Speed;
        ASSERT_GT(speed, 0.99f);
        float expected = value < 200.0f ? value + speed * 0.3f : value;
        EXPECT_EQ(Frame.BGVal, expected) << "frame " << frame;
    }
    // 199.5, 199.8, 200.1: then it stays, above 200.
    EXPECT_EQ(Frame.BGVal, 199.5f + speed * 0.3f + speed * 0.3f);
    EXPECT_GT(Frame.BGVal, 200.0f);
}

// A hidden window's passes draw nothing but keep the frame clock: ten hide/show
// cycles on a fast machine (60 frames a second, a virtual clock) leave FrameTime,
// the frame counter, Speed and the second pass as shown frames alone leave them.
TEST_F(FrameStepsTest, HidingKeepsTheFrameClockAndTheSecondPass)
{
    SetWindowFocusForTest(1);
    ResetPictureState();
    Frame.StartTime = ClockMilliseconds() - 5000; // past the warm-up
    FlipFrame();
    FrameTime = 1.0f / 60; // as after a shown frame; the counter starts afresh
    FpsAccumulator = 0.0f;
    FpsFrameCount = 0;
    FpsValue = 0;
    struct Seen {
        float frameTime, speed;
        int32_t fps;
    };
    auto show = [](int frames, std::vector<Seen>* seen) {
        for (int i = 0; i < frames; ++i) {
            RunFrameSteps();
            seen->push_back({FrameTime, Frame.Speed, Frame.Fps});
        }
    };
    // Shown only: past the counter's first half second, what the rates read.
    std::vector<Seen> alone, cycled;
    show(44, &alone);
    alone.erase(alone.begin(), alone.begin() + 34);
    int32_t slowSeconds = Pictures.SlowSeconds;
    for (int cycle = 0; cycle < 10; ++cycle) {
        for (int pass = 0; pass < 30; ++pass) RunHiddenFrameStep(); // about half a second hidden
        show(12, &cycled);
    }
    for (const Seen& s : alone) ASSERT_GE(s.fps, 58) << "shown alone";
    for (size_t i = 0; i < cycled.size(); ++i) {
        const Seen& s = cycled[i];
        EXPECT_NEAR(s.frameTime, 1.0f / 60, 0.002f) << "shown frame " << i % 12 << " of cycle " << i / 12;
        EXPECT_GE(s.fps, 56) << "shown frame " << i % 12 << " of cycle " << i / 12;
        EXPECT_NEAR(s.speed, alone.back().speed, 0.1f * alone.back().speed)
            << "shown frame " << i % 12 << " of cycle " << i / 12;
    }
    EXPECT_EQ(Pictures.SlowSeconds, slowSeconds);
    EXPECT_EQ(Pictures.LowPerformance, 0);
    ResetPictureState();
}
