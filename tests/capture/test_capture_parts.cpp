// The capture's parts in this process: options and plan, the frame/sound
// arithmetic against the tune player and a short offline run of the show, the
// WAV writer and the progress line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/display.h"
#include "engine/music/tune_player.h"
#include "intro/intro.h"
#include "intro/offline.h"
#include "intro/state.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "tools/capture/capture_options.h"
#include "tools/capture/progress.h"
#include "tools/common/wav_file.h"

namespace {

int Parse(std::vector<std::string> args, CaptureOptions* o, std::string* error)
{
    std::vector<char*> argv = {const_cast<char*>("velunar-capture")};
    for (std::string& a : args) argv.push_back(a.data());
    return ParseCaptureOptions(int(argv.size()), argv.data(), o, error);
}

int64_t MusicMs(int64_t frame, int32_t fps)
{
    return std::llround(double(OfflineSoundBefore(frame, fps)) * 1000.0 / OfflineSampleRate);
}

// The sound of frames 0 .. frames - 1 at `fps` made without drawing.
std::vector<float> SoundAlone(int32_t fps, int64_t frames)
{
    std::vector<float> alone;
    RenderOfflineSound(fps, 0, frames, [](int64_t, const float* s, int n, void* user) {
        auto* into = static_cast<std::vector<float>*>(user);
        into->insert(into->end(), s, s + 2 * n);
        return 1;
    }, &alone);
    return alone;
}

} // namespace

TEST(CaptureOptions, AcceptedCommandLines)
{
    CaptureOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"--out", "show.mp4"}, &o, &error)) << error;
    EXPECT_EQ(o.mode, CAPTURE_MP4);
    EXPECT_EQ(o.output, "show.mp4");
    EXPECT_EQ(o.fps, 60);
    EXPECT_EQ(o.seed, 1u);
    EXPECT_EQ(o.seconds, 0.0);

    ASSERT_TRUE(Parse({"--png=frames", "--seconds=3", "--from", "2.5", "--fps", "24", "--seed", "99", "--log", "l"},
                      &o, &error))
        << error;
    EXPECT_EQ(o.mode, CAPTURE_PNG);
    EXPECT_EQ(o.output, "frames");
    EXPECT_EQ(o.seconds, 3.0);
    EXPECT_EQ(o.from, 2.5);
    EXPECT_EQ(o.fps, 24);
    EXPECT_EQ(o.seed, 99u);
    EXPECT_EQ(o.log, "l");

    ASSERT_TRUE(Parse({"--still", "50,1.5,40", "--dir", "out"}, &o, &error)) << error;
    EXPECT_EQ(o.mode, CAPTURE_STILLS);
    EXPECT_EQ(o.output, "out");
    EXPECT_EQ(o.stills, (std::vector<double>{50.0, 1.5, 40.0}));

    ASSERT_TRUE(Parse({"--wav", "a.wav", "--help"}, &o, &error));
    EXPECT_TRUE(o.help);
}

TEST(CaptureOptions, RejectedCommandLinesSayWhy)
{
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{}, "nothing to write"},
        {{"--png"}, "--png"},
        {{"--out", "a.mp4", "--png", "d"}, "only one of"},
        {{"--out", "a.avi"}, ".mp4"},
        {{"--wav", "a.wav", "--fps", "0"}, "--fps"},
        {{"--wav", "a.wav", "--fps", "241"}, "--fps"},
        {{"--wav", "a.wav", "--fps", "2x"}, "--fps"},
        {{"--wav", "a.wav", "--seconds", "-1"}, "--seconds"},
        {{"--wav", "a.wav", "--seconds", "nan"}, "--seconds"},
        {{"--wav", "a.wav", "--from", "-0.5"}, "--from"},
        {{"--wav", "a.wav", "--seed", "-3"}, "--seed"},
        {{"--still", "1,,2"}, "--still"},
        {{"--still", "3", "--seconds", "4"}, "--still"},
        {{"--wav", "a.wav", "--dir", "d"}, "--dir"},
        {{"--wav", "a.wav", "--speed", "2"}, "unknown option"},
        {{"--wav", "a.wav", "extra"}, "unexpected argument"},
    };
    for (const Case& c : cases) {
        CaptureOptions o;
        std::string error;
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        EXPECT_FALSE(Parse(c.args, &o, &error)) << line;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << line << "-> " << error;
    }
}

TEST(CapturePlan, FramesDrawnAndWritten)
{
    CaptureOptions o;
    CapturePlan plan;
    std::string error;
    // Without --seconds: up to the end of the tune's first loop.
    ASSERT_TRUE(Parse({"--png", "d", "--from", "2"}, &o, &error));
    ASSERT_TRUE(PlanCapture(o, 7818, &plan, &error)) << error;
    EXPECT_EQ(plan.first, 120);
    EXPECT_EQ(plan.end, 7818);
    EXPECT_FALSE(plan.guessedLength);
    // With it: that much from --from on.
    ASSERT_TRUE(Parse({"--png", "d", "--from", "2", "--seconds", "0.5", "--fps", "30"}, &o, &error));
    ASSERT_TRUE(PlanCapture(o, 0, &plan, &error));
    EXPECT_EQ(plan.first, 60);
    EXPECT_EQ(plan.end, 75);
    // Without a tune to measure: the default length.
    ASSERT_TRUE(Parse({"--wav", "a.wav"}, &o, &error));
    ASSERT_TRUE(PlanCapture(o, 0, &plan, &error));
    EXPECT_EQ(plan.end, int64_t(CaptureDefaultSeconds * 60));
    EXPECT_TRUE(plan.guessedLength);
    // --from after the loop without --seconds writes nothing: refused.
    ASSERT_TRUE(Parse({"--wav", "a.wav", "--from", "200"}, &o, &error));
    EXPECT_FALSE(PlanCapture(o, 7818, &plan, &error));
    EXPECT_NE(error.find("--seconds"), std::string::npos);
    // Stills: the frame of each time, drawing up to the last one.
    ASSERT_TRUE(Parse({"--still", "47.5,0,1.99", "--fps", "60"}, &o, &error));
    ASSERT_TRUE(PlanCapture(o, 7818, &plan, &error));
    EXPECT_EQ(plan.stillFrames, (std::vector<int64_t>{2850, 0, 120}));
    EXPECT_EQ(plan.end, 2851);
}

// Frame k is drawn at music position OfflineSoundBefore(k); the frame of a music
// time is the first one at or after it, at any rate (including rates that do not
// divide 44100).
TEST(CaptureTiming, FrameOfAMusicTime)
{
    for (int32_t fps : {1, 7, 11, 24, 25, 30, 60, 144, 240}) {
        int64_t total = 0;
        for (int64_t k = 0; k < 3 * fps; ++k) total += OfflineSoundBefore(k + 1, fps) - OfflineSoundBefore(k, fps);
        EXPECT_EQ(total, 3 * OfflineSampleRate) << fps;  // no sound frame lost or doubled
        for (double t : {0.0, 0.001, 0.5, 1.0 / 3.0, 2.0, 47.5, 47.51, 130.3}) {
            int64_t k = OfflineFrameAt(t, fps);
            int64_t target = std::llround(t * OfflineSampleRate);
            EXPECT_GE(OfflineSoundBefore(k, fps), target) << fps << " " << t;
            if (k > 0) {
                EXPECT_LT(OfflineSoundBefore(k - 1, fps), target) << fps << " " << t;
            }
        }
    }
    EXPECT_EQ(OfflineFrameAt(47.5, 60), 2850);
    EXPECT_EQ(OfflineFrameAt(2.0, 20), 40);
}

// Pumped frame by frame, the tune player reads the music position each frame's
// steps will read, and stops in the frame TuneLoopFrames names, after which
// the sound starts again from 0. So frame k shows the show's state at music time
// k/fps: e.g. the logo's event (47.5 s) fires in frame 2851 at 60 fps.
TEST(CaptureTiming, MusicPositionFollowsTheFrames)
{
    for (int32_t fps : {60, 23}) {
        int64_t loop = TuneLoopFrames(fps);
        ASSERT_GT(loop, 2 * fps);
        struct Watch {
            int32_t fps;
            int64_t loop, wrong = 0, stoppedAt = -1, restartedAt = -1, logoFrame = -1;
        } w{fps, loop};
        RenderOfflineSound(
            fps, 0, loop + 2,
            [](int64_t k, const float*, int, void* user) {
                Watch& w = *static_cast<Watch*>(user);
                // After frame k's sound, frame k + 1's steps read the position.
                int32_t pos = GetMusicPosition();
                if (k + 1 < w.loop && pos != MusicMs(k + 1, w.fps)) ++w.wrong;
                if (w.logoFrame < 0 && pos > 47500) w.logoFrame = k + 1;
                if (w.stoppedAt < 0 && !IsMusicPlaying()) w.stoppedAt = k;
                if (w.stoppedAt >= 0 && w.restartedAt < 0 && pos < 1000 && k > w.stoppedAt) w.restartedAt = k;
                return 1;
            },
            &w);
        EXPECT_EQ(w.wrong, 0) << fps;
        EXPECT_EQ(w.stoppedAt, loop - 1) << fps;
        EXPECT_EQ(w.restartedAt, loop) << fps;
        if (fps == 60) {
            EXPECT_EQ(w.logoFrame, 2851);  // frame 2850 reads 47500, not past it
        }
    }
}

// A short offline run of the show itself: show frames are numbered from the
// first pass, each reads the music position of its frame, the sound of the run
// is the sound of the player alone, and the clock reads the same every run.
TEST(CaptureRun, ShowFramesAreInStepWithTheSound)
{
    constexpr int32_t fps = 30;
    constexpr int64_t frames = 75;  // 2.5 s: the warm-up and a few drawn frames
    struct Seen {
        std::vector<int32_t> musicPos;
        std::vector<uint32_t> now;
        std::vector<size_t> soundFrames;
    };
    static Seen seen[2];
    static int run = 0;
    for (run = 0; run < 2; ++run) {
        seen[run] = Seen{};
        BeginOfflineRun(fps, 5);
        KeepOfflineSound(1);
        auto onFrame = [](void*, Direct3DDevice9*) {
            Seen& s = seen[run];
            s.musicPos.push_back(Frame.MusicPos);
            s.now.push_back(Frame.Now);
            s.soundFrames.push_back(OfflineFrameSound().size() / 2);
            if (OfflineShowFrames() == frames) RequestWindowClose();
        };
        AddOfflineFrameListener(onFrame, nullptr);
        int rc = RunIntro();
        RemoveOfflineFrameListener(onFrame, nullptr);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(OfflineRunFault(), 0);
        EXPECT_EQ(OfflineFramesPresented(), frames + 1);  // and the empty frame before the set-up
        std::vector<float> sound = OfflineSound();
        CloseMusic();
        CloseDisplay();
        EndOfflineRun();

        ASSERT_EQ(seen[run].musicPos.size(), size_t(frames));
        bool haveTune = TuneLoopSamples() > 0;
        for (int64_t k = 0; k < frames; ++k) {
            if (haveTune) {
                EXPECT_EQ(seen[run].musicPos[size_t(k)], MusicMs(k, fps)) << k;
            }
            EXPECT_EQ(int64_t(seen[run].soundFrames[size_t(k)]), OfflineSoundBefore(k + 1, fps) - OfflineSoundBefore(k, fps));
        }
        // The sound alone, without drawing, is the same sound.
        std::vector<float> alone = SoundAlone(fps, frames);
        ASSERT_EQ(alone.size(), sound.size());
        EXPECT_TRUE(alone == sound);
        if (haveTune) {
            float peak = 0.0f;
            for (float v : sound) peak = std::max(peak, std::fabs(v));
            EXPECT_GT(peak, 0.01f);  // the tune is heard within 2.5 s
        }
    }
    // The clock starts at the same reading every run: the same times throughout.
    EXPECT_EQ(seen[0].now, seen[1].now);
    EXPECT_NEAR(double(seen[0].now[1] - seen[0].now[0]), 1000.0 / fps, 1.0);
}

// The sound-only path restarts the tune where the show's frame steps do: over a
// run past the end of the tune's first loop (at 1 frame a second, to keep the
// drawing short) the sound alone is the show's sound.
TEST(CaptureRun, TheSoundAloneFollowsTheShowPastARestart)
{
    constexpr int32_t fps = 1;
    const int64_t loop = TuneLoopFrames(fps);
    ASSERT_GT(loop, 2);
    static int64_t frames = 0;
    frames = loop + 3;
    BeginOfflineRun(fps, 5);
    KeepOfflineSound(1);
    auto onFrame = [](void*, Direct3DDevice9*) {
        if (OfflineShowFrames() == frames) RequestWindowClose();
    };
    AddOfflineFrameListener(onFrame, nullptr);
    int rc = RunIntro();
    RemoveOfflineFrameListener(onFrame, nullptr);
    std::vector<float> sound = OfflineSound();
    CloseMusic();
    CloseDisplay();
    EndOfflineRun();
    ASSERT_EQ(rc, 0);
    std::vector<float> alone = SoundAlone(fps, frames);
    ASSERT_EQ(alone.size(), sound.size());
    EXPECT_TRUE(alone == sound);
    // The restart is heard: sound after the loop's end.
    float peak = 0.0f;
    for (size_t i = size_t(OfflineSoundBefore(loop + 1, fps)) * 2; i < sound.size(); ++i) peak = std::max(peak, std::fabs(sound[i]));
    EXPECT_GT(peak, 0.01f);
}

TEST(CaptureWav, HeaderAndSamples)
{
    std::string name = (std::filesystem::temp_directory_path() / "velunar-capture-test.wav").string();
    WavFile wav;
    ASSERT_TRUE(OpenWavFile(&wav, name));
    const float first[] = {0.0f, 1.0f, -1.0f, 2.0f};
    const float second[] = {-3.0f, std::nanf(""), 0.5f, -0.5f};
    ASSERT_TRUE(WriteWavFrames(&wav, first, 2));
    ASSERT_TRUE(WriteWavFrames(&wav, second, 2));
    ASSERT_TRUE(CloseWavFile(&wav));
    EXPECT_FALSE(std::filesystem::exists(name));  // in place only when committed
    std::string error;
    ASSERT_TRUE(CommitOutputs(&error)) << error;
    FILE* f = std::fopen(name.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t bytes[64] = {};
    size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    std::filesystem::remove(name);
    ASSERT_EQ(n, 44u + 16u);
    auto u32 = [&](int at) { return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24); };
    auto u16 = [&](int at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "RIFF");
    EXPECT_EQ(u32(4), 36u + 16u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 8), 8), "WAVEfmt ");
    EXPECT_EQ(u16(20), 1);       // PCM
    EXPECT_EQ(u16(22), 2);       // stereo
    EXPECT_EQ(u32(24), 44100u);  // rate
    EXPECT_EQ(u32(28), 44100u * 4);
    EXPECT_EQ(u16(34), 16);      // bits
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 36), 4), "data");
    EXPECT_EQ(u32(40), 16u);
    const int16_t expected[] = {0, 32767, -32767, 32767, -32767, 0, 16384, -16384};  // clamped; NaN as silence
    for (int i = 0; i < 8; ++i) EXPECT_EQ(int16_t(u16(44 + 2 * i)), expected[i]) << i;
    EXPECT_FALSE(OpenWavFile(&wav, "/nonexistent-folder/x.wav"));
}

TEST(CaptureProgress, LineShowsFramesRateAndTimeLeft)
{
    std::string line = ProgressLine(300, 3600, 12.0);
    EXPECT_NE(line.find(" 8%"), std::string::npos) << line;
    EXPECT_NE(line.find("300/3600 frames"), std::string::npos) << line;
    EXPECT_NE(line.find("25.0 fps"), std::string::npos) << line;
    EXPECT_NE(line.find("2:12 left"), std::string::npos) << line;  // 3300 frames at 25 a second
    EXPECT_NE(ProgressLine(0, 10, 0.0).find("--:-- left"), std::string::npos);
    EXPECT_NE(ProgressLine(10, 10, 1.0).find("100%"), std::string::npos);
}
