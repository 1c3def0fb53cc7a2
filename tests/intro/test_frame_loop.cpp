// The main loop run whole (RunIntro, offline): what the frame steps do with the
// tune from one frame to the next, watched after each presented frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/display.h"
#include "engine/core/registry.h"
#include "engine/music/tune_player.h"
#include "intro/intro.h"
#include "intro/offline.h"
#include "intro/state.h"
#include "platform/window.h"

namespace {

// What a presented frame left behind, and the levels the next frame's steps will read.
struct Seen {
    bool stepped;  // past the warm-up: the frame ran its steps
    int32_t musicPos;
    bool playing;
    float flash, intense, level5, level7;
    float bgVal, bgValRate, handAlpha, handFadeRate;
    int32_t textPhase, logoState, timeline;
};

struct Run {
    int64_t seekFrame, end;
    int32_t seekMs;
    std::vector<Seen> frames;
} R;

float Level(int channel)
{
    float left = 0.0f, right = 0.0f;
    GetMusicChannelVU(channel, &left, &right);
    return std::max(left, right);
}

void Watch(void*, Direct3DDevice9*)
{
    int64_t k = OfflineShowFrames() - 1;
    if (k == R.seekFrame) PlayMusic(R.seekMs);
    R.frames.push_back(Seen{int32_t(Frame.Now - Frame.StartTime) > 2000, Frame.MusicPos, IsMusicPlaying() == 1,
                            Frame.Flash, Frame.Intense, Level(5), Level(7), Frame.BGVal, Frame.BGValRate,
                            Frame.HandAlpha, Frame.HandFadeRate, Frame.TextPhase, Frame.LogoState,
                            ListCount(TimelineList)});
    if (k + 1 == R.end) RequestWindowClose();
}

// Runs the intro's loop offline at `fps`; after the warm-up the tune is moved on to
// `seekMs`, and the run stops `seconds` of show later.
void RunLoop(int32_t fps, int32_t seekMs, double seconds)
{
    R = Run{};
    R.seekFrame = 2 * fps + 2;
    R.seekMs = seekMs;
    R.end = R.seekFrame + 1 + int64_t(seconds * fps);
    BeginOfflineRun(fps, 3);
    AddOfflineFrameListener(Watch, nullptr);
    int rc = RunIntro();
    RemoveOfflineFrameListener(Watch, nullptr);
    EXPECT_EQ(OfflineRunFault(), 0);
    CloseMusic();
    CloseDisplay();
    EndOfflineRun();
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(int64_t(R.frames.size()), R.end);
}

} // namespace

// Every frame past the warm-up: the eyes' flash is set to 255 when channel 5 reaches
// its threshold and then falls by 3 whatever the frame rate; the first effect's
// intensity is set from channel 7 (50 while it sounds, 200 when silent) every frame.
// From 13.9 s of music channel 5 strikes three times and channel 7 comes in.
TEST(FrameLoop, FlashFallsByThreeAFrameAndIntenseFollowsChannel7)
{
    for (int32_t fps : {15, 40}) {
        RunLoop(fps, 13900, 1.6);
        int strikes = 0, falls = 0, quiet = 0, sounding = 0;
        for (size_t k = size_t(R.seekFrame) + 1; k < R.frames.size(); ++k) {
            const Seen &before = R.frames[k - 1], &now = R.frames[k];
            ASSERT_TRUE(now.stepped);
            bool strike = before.level5 >= 1.4637069702148438f;
            float expected = std::max((strike ? 255.0f : before.flash) - 3.0f, 0.0f);
            EXPECT_EQ(now.flash, expected) << fps << " fps, frame " << k;
            EXPECT_EQ(now.intense, before.level7 > 4.477866650239996e-35f ? 50.0f : 200.0f)
                << fps << " fps, frame " << k;
            strikes += strike;
            falls += !strike && now.flash > 0.0f;
            (before.level7 > 0.0f ? sounding : quiet) += 1;
        }
        // The window holds strikes, falls between them and both states of channel 7.
        EXPECT_GE(strikes, 3) << fps << " fps";
        EXPECT_GE(falls, 5) << fps << " fps";
        EXPECT_GT(quiet, 0) << fps << " fps";
        EXPECT_GT(sounding, 0) << fps << " fps";
    }
}

// When the tune reaches its end the loop starts it again from 0; the timeline,
// whose events have all fired, does not fire again, so the show's state carries on.
TEST(FrameLoop, TheTuneStartsAgainAndTheTimelineStaysSpent)
{
    int64_t loop = TuneLoopSamples();
    ASSERT_GT(loop, 0);
    constexpr int32_t fps = 15;
    int32_t endMs = int32_t(loop * 1000 / OfflineSampleRate);
    const int32_t seekMs = endMs - 1200;
    RunLoop(fps, seekMs, 2.5);
    // The timeline's nine events fire one a frame once the music has passed them all.
    size_t spent = 0;
    for (size_t k = size_t(R.seekFrame) + 1; k < R.frames.size() && !spent; ++k)
        if (R.frames[k].timeline == 0) spent = k;
    ASSERT_GT(spent, 0u);
    EXPECT_EQ(spent, size_t(R.seekFrame) + 9);
    size_t restart = 0, stopped = 0;
    for (size_t k = spent; k < R.frames.size(); ++k) {
        if (!R.frames[k].playing && !stopped) stopped = k;
        if (R.frames[k].musicPos < R.frames[k - 1].musicPos) {
            EXPECT_EQ(restart, 0u) << "a second restart at frame " << k;
            restart = k;
        }
    }
    ASSERT_GT(stopped, spent);
    // The frame after the tune stopped reads its end position and starts it again. (A
    // seek's position counts from the last event before its target, which may lie a
    // while before it where the tune ends on a rest: the sound played since is what counts.)
    ASSERT_EQ(restart, stopped + 2);
    const int32_t afterSeek = R.frames[size_t(R.seekFrame) + 1].musicPos;
    EXPECT_GT(R.frames[stopped + 1].musicPos - afterSeek, endMs - seekMs - 2 * (1000 / fps));
    EXPECT_LE(R.frames[restart].musicPos, 1000 / fps + 1); // one frame of sound from 0
    EXPECT_TRUE(R.frames[restart].playing);
    for (size_t k = restart + 1; k < R.frames.size(); ++k) EXPECT_GT(R.frames[k].musicPos, R.frames[k - 1].musicPos);
    ASSERT_GT(R.frames.size(), restart + fps); // a second of show after the restart
    const Seen& last = R.frames[spent];
    for (size_t k = spent; k < R.frames.size(); ++k) {
        const Seen& s = R.frames[k];
        EXPECT_EQ(s.timeline, 0);
        EXPECT_EQ(s.textPhase, last.textPhase) << k;
        EXPECT_EQ(s.logoState, last.logoState) << k;
        EXPECT_EQ(s.bgVal, last.bgVal) << k;
        EXPECT_EQ(s.bgValRate, last.bgValRate) << k;
        EXPECT_EQ(s.handAlpha, last.handAlpha) << k;
        EXPECT_EQ(s.handFadeRate, last.handFadeRate) << k;
    }
}
