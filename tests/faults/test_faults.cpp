// Faults the show survives, each on the real intro: presents that fail mid-show (the
// device is reset and the picture comes back), no sound device (the silent output
// takes over), an effect that does not compile (the show runs without that pass, one
// error box), a damaged embedded picture (that sprite is absent).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "engine/core/display.h"
#include "engine/music/tune_player.h"
#include "engine/render/texture.h"
#include "intro/intro.h"
#include "intro/offline.h"
#include "intro/scramble.h"
#include "intro/state.h"
#include "platform/clock.h"
#include "platform/d3d9.h"
#include "platform/window.h"
#include "platform/audio_output.h"
#include "tools/tunewriter/tune_writer.h"

namespace {

int FailedPresents = 0;
void CountPresent(void*, Direct3DDevice9*, HRESULT result) { FailedPresents += result != D3D_OK; }

std::string ReadText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A tune of one long note per bar, so the player opens its sound output and keeps playing.
std::vector<uint8_t> SmallTune()
{
    TuneSource s;
    s.Tempos.push_back({0, TuneMicrosPerQuarter(120.0), 4, 2, 24});
    for (int bar = 0; bar < 64; ++bar) s.Channels[0].Notes.push_back({bar * 384, 300, 60 + bar % 12, 100});
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_EQ(WriteTune(s, &bytes, &error), 1) << error;
    return bytes;
}

// The show with stand-in assets: the effect sources scrambled from assets/effects (or
// whatever a case puts in their place) and a small tune; restored at the end.
class ShowFault : public testing::Test {
protected:
    std::string Effect1 = ScrambleSource(ReadText(EFFECT_SOURCES "/postprocess.fx"), ScrambleChaffEvery);
    std::string Effect2 = ScrambleSource(ReadText(EFFECT_SOURCES "/finish.fx"), ScrambleChaffEvery);
    std::vector<uint8_t> Tune = SmallTune();
    // Called after every pass with the pass count; the run closes after `Passes`.
    static inline std::function<void(int64_t)> AfterPass;
    static inline int64_t Passes = 0;

    void SetUp() override
    {
        ASSERT_FALSE(Effect1.empty());
        ASSERT_FALSE(Effect2.empty());
        Use(AssetEffect1, Effect1);
        Use(AssetEffect2, Effect2);
        OverrideAssetForTest(AssetTune, Tune.data(), int(Tune.size()));
    }
    void TearDown() override
    {
        for (int id = 0; id < AssetCount; ++id) OverrideAssetForTest(id, nullptr, 0);
        RemovePassListener(Hook, nullptr);
        RemovePresentListener(CountPresent, nullptr);
        AfterPass = nullptr;
        CloseDisplay();
        CloseMusic();
    }
    static void Use(int id, const std::string& bytes)
    {
        OverrideAssetForTest(id, reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    }
    static void Hook(void*)
    {
        if (AfterPass) AfterPass(IntroPassCount);
        if (IntroPassCount == Passes) RequestWindowClose();
    }
    // The intro offline at `fps` frames a second for `passes` passes.
    static void RunOffline(int fps, int64_t passes)
    {
        BeginOfflineRun(fps, 7);
        Passes = passes;
        AddPassListener(Hook, nullptr);
        EXPECT_EQ(RunIntro(), 0);
        EndOfflineRun();
        EXPECT_EQ(IntroPassCount, passes);
    }
    static std::vector<uint8_t> BackBufferPixels()
    {
        Direct3DSurface9* bb = nullptr;
        if (!Device || Failed(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) return {};
        std::vector<uint8_t> p = ReadSurfacePixels(bb);
        bb->Release();
        return p;
    }
};

// At 50 frames a second the scene starts drawing after 100 passes (2 s of show time);
// both post passes run (the frame rate is above 45).
constexpr int Fps = 50;
constexpr int64_t FaultPass = 110, ComparePass = 125;


TEST_F(ShowFault, PresentsFailingForFiveFramesResetTheDeviceAndThePictureReturns)
{
    std::vector<uint8_t> clean, recovered;
    AfterPass = [&](int64_t pass) {
        if (pass == ComparePass) clean = BackBufferPixels();
    };
    int boxes = MessageBoxCount();
    RunOffline(Fps, ComparePass);
    EXPECT_EQ(MessageBoxCount(), boxes + 1) << "only the display question: both effects must compile";
    CloseDisplay();
    CloseMusic();

    FailedPresents = 0;
    int screenTargetsBack = 0;
    AfterPass = [&](int64_t pass) {
        if (pass == FaultPass) {
            Device->FailNextPresents(5);
            AddPresentListener(CountPresent, nullptr);
        }
        // Straight after each reset (before the next frame could make it anew) the
        // screen's render target is there again.
        if (pass > FaultPass && pass <= FaultPass + 5) {
            TextureRecord* t = FindTexture(ScreenTexture);
            screenTargetsBack += t && t->texture ? 1 : 0;
        }
        if (pass == ComparePass) recovered = BackBufferPixels();
    };
    RunOffline(Fps, ComparePass);

    EXPECT_EQ(screenTargetsBack, 5);
    // Five lost presents, each followed by a reset that brought the device back.
    EXPECT_EQ(FailedPresents, 5);
    EXPECT_EQ(DeviceStatus, D3D_OK);
    ASSERT_EQ(clean.size(), size_t(1280 * 720 * 4));
    ASSERT_EQ(recovered.size(), clean.size());
    // Each reset waits 100 ms of show time, so the show runs half a second ahead of the
    // clean run afterwards and the gift boxes stand elsewhere. What must match: the town
    // band at the bottom (static, drawn through the screen target and both post passes),
    // compared as mean colours of 16x16 blocks since the finishing grain moves with the
    // clock; and the scene above it must be drawn, not left black.
    auto block = [](const std::vector<uint8_t>& p, int bx, int by) {
        long long sum = 0;
        for (int y = by; y < by + 16; ++y)
            for (int x = bx; x < bx + 16; ++x) {
                size_t i = (size_t(y) * 1280 + x) * 4;
                sum += p[i] + p[i + 1] + p[i + 2];
            }
        return sum / 256;
    };
    int wrongBlocks = 0, litClean = 0, litRecovered = 0;
    for (int by = 0; by < 720; by += 16)
        for (int bx = 0; bx < 1280; bx += 16) {
            long long a = block(clean, bx, by), b = block(recovered, bx, by);
            if (by >= 640) wrongBlocks += std::llabs(a - b) > 12;
            if (by < 512) {
                litClean += a > 30;
                litRecovered += b > 30;
            }
        }
    EXPECT_EQ(wrongBlocks, 0) << "16x16 blocks of the town band that differ from the run without the fault";
    EXPECT_GT(litClean, 50);
    EXPECT_GT(litRecovered, litClean / 3) << "the scene is not drawn after the reset";
}

TEST_F(ShowFault, NoSoundDeviceRunsTheShowOnTheSilentOutput)
{
    // An impossible driver: the device cannot open (as on a machine without a sound card).
    SetAudioDeviceMissingForTest(1);
    ClockUseVirtual(1);
    SetMessageBoxAnswer(IDNO);
    AudioOutputSelect(AUDIO_OUTPUT_DEVICE);
    int kind = AUDIO_OUTPUT_NONE;
    int32_t startPosition = -1, endPosition = -1;
    constexpr int64_t passes = 40;
    AfterPass = [&](int64_t pass) {
        ClockAdvance(1000000); // 100 ms of show time a pass: the scene draws from pass 21
        if (pass == 25) {
            kind = AudioOutputKindOpen();
            startPosition = GetMusicPosition();
        }
        if (pass == passes) {
            // The silent output plays in real time: give it up to 2 s to move on.
            for (int i = 0; i < 200 && GetMusicPosition() <= startPosition; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            endPosition = GetMusicPosition();
        }
    };
    Passes = passes;
    AddPassListener(Hook, nullptr);
    EXPECT_EQ(RunIntro(), 0);
    SetAudioDeviceMissingForTest(0);
    SetMessageBoxAnswer(0);
    ClockUseVirtual(0);

    EXPECT_EQ(IntroPassCount, passes);
    EXPECT_EQ(kind, AUDIO_OUTPUT_SILENT);
    EXPECT_GT(endPosition, startPosition) << "the tune does not move on the silent output";
}

TEST_F(ShowFault, AnEffectThatFailsToCompileLeavesItsPassOutWithOneErrorBox)
{
    std::string broken = ScrambleSource("@technique PostProcess\n@pass\n@vertex\nvoid main() { gl_Position = nonsense; }\n"
                                        "@fragment\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n",
                                        0);
    ASSERT_FALSE(broken.empty());
    Use(AssetEffect1, broken);
    int boxes = MessageBoxCount();
    int boxesAtEnd = 0;
    std::vector<uint8_t> frame;
    Handle first = 1, second = 0;
    AfterPass = [&](int64_t pass) {
        if (pass != 120) return;
        frame = BackBufferPixels();
        first = EffectTable[1];
        second = EffectTable[2];
    };
    RunOffline(Fps, 120);
    boxesAtEnd = MessageBoxCount();
    // The display question and one error box; the first post pass is gone, the second stays.
    EXPECT_EQ(boxesAtEnd - boxes, 2);
    EXPECT_STREQ(LastMessageBoxCaption(), "Error CreateEffect!");
    EXPECT_NE(std::string(LastMessageBoxText()), "");
    EXPECT_EQ(first, 0u);
    EXPECT_NE(second, 0u);
    long long lit = 0;
    for (size_t i = 0; i < frame.size(); i += 4) lit += (frame[i] + frame[i + 1] + frame[i + 2]) > 30;
    EXPECT_GT(lit, 0) << "the show drew nothing without the first post pass";
}

// A damaged embedded picture: the sprite or texture made from it is absent, the show runs on.
TEST_F(ShowFault, ADamagedPictureLeavesOnlyItsSpriteOut)
{
    struct Case {
        const char* name;
        int asset;
        Handle* handle;
    };
    const Case cases[] = {
        {"logo (sprite from memory)", AssetLogo, &LogoSprite},
        {"hand (image, then texture)", AssetHand, &RightHandSprite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The real file with its picture data scrambled and cut short: the signature and
        // header still read, the decoder fails in the body.
        std::vector<unsigned char> damaged(AssetStart(c.asset), AssetStart(c.asset) + AssetLength(c.asset));
        ASSERT_GT(damaged.size(), 200u);
        for (size_t i = 100; i < damaged.size(); i += 3) damaged[i] ^= 0x5A;
        damaged.resize(damaged.size() * 2 / 3);
        OverrideAssetForTest(c.asset, damaged.data(), int(damaged.size()));
        RunOffline(Fps, 110);
        EXPECT_EQ(*c.handle, 0u);
        EXPECT_NE(FontSprite, 0u);
        EXPECT_NE(SkylineSprite, 0u);
        OverrideAssetForTest(c.asset, nullptr, 0);
        CloseDisplay();
        CloseMusic();
    }
}

} // namespace
