// Audio outputs: offline pull, silent real-time fallback, the SDL device
// (dummy driver in tests), and safe open/close cycles.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/audio_output.h"
#include "platform/backend/backend.h"

namespace {

struct Counter {
    std::atomic<long long> frames{0};
    std::atomic<int> calls{0};
    float value = 0.25f;
};

void CountingCallback(void* parameter, float* buffer, int frames)
{
    Counter* c = static_cast<Counter*>(parameter);
    for (int i = 0; i < 2 * frames; ++i) buffer[i] = c->value;
    c->frames += frames;
    c->calls += 1;
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Waits (really) until `done()` holds, up to `seconds`; whether it does.
template <typename Condition>
bool WaitUntil(Condition done, double seconds)
{
    Clock::time_point t0 = Clock::now();
    while (!done() && SecondsSince(t0) < seconds) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

// Waits until the callback has run at least once, up to `seconds`.
bool WaitForCalls(const Counter& c, double seconds)
{
    return WaitUntil([&] { return c.calls.load() > 0; }, seconds);
}

// Declared after the counters the output's callback writes to: it closes the output first.
struct OutputGuard {
    ~OutputGuard()
    {
        AudioOutputClose();
        AudioOutputSelect(AUDIO_OUTPUT_DEVICE);
    }
};

} // namespace

TEST(AudioOutput, OfflineOutputIsPulledByTheCaller)
{
    Counter c;
    OutputGuard guard;
    float buffer[2 * 300];
    EXPECT_EQ(AudioOutputPull(buffer, 300), 0);  // nothing open
    AudioOutputSelect(AUDIO_OUTPUT_OFFLINE);
    ASSERT_EQ(AudioOutputOpen(CountingCallback, &c), AUDIO_OUTPUT_OFFLINE);
    EXPECT_EQ(AudioOutputKindOpen(), AUDIO_OUTPUT_OFFLINE);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(c.frames.load(), 0);  // nothing runs by itself
    EXPECT_EQ(AudioOutputPull(buffer, 300), 300);
    EXPECT_EQ(c.frames.load(), 300);
    EXPECT_EQ(buffer[599], 0.25f);
    EXPECT_EQ(AudioOutputQueuedFrames(), 0);  // what is pulled is the caller's
    EXPECT_EQ(AudioOutputPull(buffer, 0), 0);
    EXPECT_EQ(AudioOutputPull(nullptr, 10), 0);
    AudioOutputClose();
    EXPECT_EQ(AudioOutputKindOpen(), AUDIO_OUTPUT_NONE);
    EXPECT_EQ(AudioOutputPull(buffer, 300), 0);
    EXPECT_EQ(AudioOutputOpen(nullptr, &c), AUDIO_OUTPUT_NONE);
}

TEST(AudioOutput, SilentFallbackRunsAtRealTimePace)
{
    Counter c;
    OutputGuard guard;
    // An impossible driver: the device cannot open, so the silent output takes over.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "no-such-driver", SDL_HINT_OVERRIDE);
    AudioOutputSelect(AUDIO_OUTPUT_DEVICE);
    int kind = AudioOutputOpen(CountingCallback, &c);
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    ASSERT_EQ(kind, AUDIO_OUTPUT_SILENT);
    ASSERT_TRUE(WaitForCalls(c, 1.0));
    long long f0 = c.frames.load();
    Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double seconds = SecondsSince(t0);
    double pace = double(c.frames.load() - f0) / 44100.0 / seconds;
    EXPECT_GE(pace, 0.5);
    EXPECT_LE(pace, 2.0);  // paced, not free-running
    EXPECT_EQ(AudioOutputQueuedFrames(), 0);  // heard as it is made
    AudioOutputClose();
    long long after = c.frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(c.frames.load(), after) << "a callback ran after close";
}

TEST(AudioOutput, DeviceOpensWithTheDummyDriverAndReopens)
{
    Counter c;
    OutputGuard guard;
    AudioOutputSelect(AUDIO_OUTPUT_DEVICE);
    for (int round = 0; round < 3; ++round) {
        c.calls = 0;
        ASSERT_EQ(AudioOutputOpen(CountingCallback, &c), AUDIO_OUTPUT_DEVICE) << SDL_GetError();
        EXPECT_TRUE(WaitForCalls(c, 2.0));
        // Rendered ahead: the ring holds the device's fill and more before the device asks again.
        EXPECT_TRUE(WaitUntil([] { return AudioOutputLeadFrames() >= AudioOutputDeviceFrames; }, 2.0));
        EXPECT_TRUE(WaitUntil([] { return AudioOutputQueuedFrames() >= AudioOutputLeadFrames() / 2; }, 2.0));
        // Never more than the ring and the device's two buffers.
        EXPECT_LE(AudioOutputQueuedFrames(), AudioOutputLeadFrames() + 512 + 2 * AudioOutputDeviceFrames);
        AudioOutputClose();
        EXPECT_EQ(AudioOutputQueuedFrames(), 0);
        EXPECT_EQ(AudioOutputLeadFrames(), 0);
        int calls = c.calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(c.calls.load(), calls) << "a callback ran after close";
    }
}

// The frames rendered against the real time that passed, over `seconds`.
double PaceOver(const Counter& c, double seconds)
{
    long long f0 = c.frames.load();
    Clock::time_point t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000)));
    return double(c.frames.load() - f0) / 44100.0 / SecondsSince(t0);
}

// Opens the device output (the dummy driver in tests) and waits for its first callback.
bool OpenDeviceAndWait(Counter* c)
{
    AudioOutputSelect(AUDIO_OUTPUT_DEVICE);
    return AudioOutputOpen(CountingCallback, c) == AUDIO_OUTPUT_DEVICE && WaitForCalls(*c, 2.0);
}

// The output's own thread held back (a busy machine) past its lead: the device's
// fill renders what the ring lacks, and the sound goes on at its pace.
TEST(AudioOutput, DeviceGoesOnWhileTheFeederIsHeldBack)
{
    Counter c;
    OutputGuard guard;
    ASSERT_TRUE(OpenDeviceAndWait(&c)) << SDL_GetError();
    StallAudioFeederForTest(1500);
    double pace = PaceOver(c, 1.2);
    EXPECT_GE(pace, 0.5);
    EXPECT_LE(pace, 2.0);
}

// A device that goes away mid-show (unplugged, its server ended): one line, then
// the silent output at real-time pace; what the ring held is heard out first.
TEST(AudioOutput, LostDeviceIsOneLineAndTheShowGoesOnSilently)
{
    Counter c;
    OutputGuard guard;
    ASSERT_TRUE(OpenDeviceAndWait(&c)) << SDL_GetError();
    testing::internal::CaptureStderr();
    ReportAudioDeviceLost();  // as the device's thread says it
    EXPECT_TRUE(WaitUntil([] { return AudioOutputKindOpen() == AUDIO_OUTPUT_SILENT; }, 2.0));
    // What the ring held is heard out (by the clock).
    EXPECT_TRUE(WaitUntil([] { return AudioOutputQueuedFrames() == 0; }, 2.0));
    double pace = PaceOver(c, 0.6);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, std::string(program_invocation_short_name) + ": the sound device is gone: the show goes on silently\n");
    EXPECT_GE(pace, 0.5);
    EXPECT_LE(pace, 2.0);
    ReportAudioOutputQueued(4096);  // a late word from the gone device counts no more
    EXPECT_EQ(AudioOutputQueuedFrames(), 0);
    EXPECT_EQ(AudioOutputLeadFrames(), 0);
}

// The looping buffer's play cursor read against the clock: a 1000-frame buffer at
// 1000 frames a second, 600 frames written ahead; each row is a look at the cursor.
TEST(AudioOutput, LoopingBufferTellsALappedCursor)
{
    struct Look {
        int Cursor, Ms;  // the cursor, and the milliseconds since the last look
        int Free, Lapped;
        int64_t Played;
    };
    const struct {
        const char* Name;
        std::vector<Look> Looks;
    } cases[] = {
        {"steady looks", {{100, 100, 500, 0, 100}, {250, 150, 650, 0, 250}}},
        {"a stall within what was written", {{550, 550, 950, 0, 550}}},
        {"past the writer, within a lap", {{700, 700, 990, 1, 700}}},
        {"past the buffer's length: the free space alone reads 500", {{100, 1100, 990, 1, 1100}}},
        {"two laps and a half", {{500, 2500, 990, 1, 2500}}},
        {"a cursor that stood still (no lap)", {{0, 300, 400, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        LoopingBufferTrack t;
        StartLoopingBuffer(&t, 1000, 1000, 600, 0);
        int64_t now = 0;
        for (const Look& look : c.Looks) {
            now += int64_t(look.Ms) * 1000;
            int lapped = -1;
            EXPECT_EQ(TrackLoopingBuffer(&t, look.Cursor, 10, now, &lapped), look.Free);
            EXPECT_EQ(lapped, look.Lapped);
            EXPECT_EQ(t.played, look.Played);
            EXPECT_EQ(t.laps, look.Lapped);
        }
    }
}

// With no sound device the sound system's own probe stays quiet and one line says
// what happens instead. ALSA with an empty configuration finds no device anywhere.
TEST(AudioOutput, NoDeviceIsOneLineAndTheSilentOutput)
{
    Counter c;
    OutputGuard guard;
    std::string config = testing::TempDir() + "velunar-empty-alsa.conf";
    std::fclose(std::fopen(config.c_str(), "w"));
    std::string driver = SDL_getenv("SDL_AUDIODRIVER") ? SDL_getenv("SDL_AUDIODRIVER") : "";
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    AudioOutputSelect(AUDIO_OUTPUT_DEVICE);
    testing::internal::CaptureStderr();
    int kind = AudioOutputOpen(CountingCallback, &c);
    std::string messages = testing::internal::GetCapturedStderr();
    setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
    unsetenv("ALSA_CONFIG_PATH");
    std::remove(config.c_str());
    EXPECT_EQ(kind, AUDIO_OUTPUT_SILENT);
    EXPECT_EQ(messages, std::string(program_invocation_short_name) + ": no sound device: playing silently\n");
    EXPECT_TRUE(WaitForCalls(c, 2.0)); // the show goes on, silently
}

TEST(AudioOutput, OpenWhileOpenAndRepeatedCyclesAreSafe)
{
    Counter a, b;
    OutputGuard guard;
    const int kinds[] = {AUDIO_OUTPUT_SILENT, AUDIO_OUTPUT_DEVICE, AUDIO_OUTPUT_OFFLINE, AUDIO_OUTPUT_SILENT};
    for (int round = 0; round < 8; ++round) {
        AudioOutputSelect(kinds[round % 4]);
        EXPECT_EQ(AudioOutputOpen(CountingCallback, &a), kinds[round % 4]);
        // Opening again replaces the first output; only the new callback runs after that.
        EXPECT_EQ(AudioOutputOpen(CountingCallback, &b), kinds[round % 4]);
        long long aFrames = a.frames.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(a.frames.load(), aFrames);
        AudioOutputClose();
        AudioOutputClose();  // twice is harmless
    }
    EXPECT_EQ(AudioOutputKindOpen(), AUDIO_OUTPUT_NONE);
}

// The show never closes its output: a process that ends with the silent output still
// running must exit normally (its thread is stopped before the statics go away).
TEST(AudioOutputDeathTest, ProcessEndsCleanlyWithTheOutputOpen)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            static Counter c;
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "no-such-driver", SDL_HINT_OVERRIDE);
            AudioOutputSelect(AUDIO_OUTPUT_DEVICE);
            if (AudioOutputOpen(CountingCallback, &c) != AUDIO_OUTPUT_SILENT) std::_Exit(3);
            WaitForCalls(c, 1.0);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
