// The first fifty seconds of the show, captured at 60 fps: key moments checked
// in the pictures and in the state the frame steps computed. Minutes of drawing,
// so it is not part of the normal test run: tools/capture/check-show.sh runs it
// (it is a disabled test of this program).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "engine/core/display.h"
#include "engine/core/object_list.h"
#include "engine/music/tune_player.h"
#include "intro/intro.h"
#include "intro/offline.h"
#include "intro/state.h"
#include "platform/d3d9.h"
#include "platform/image_codec.h"
#include "platform/window.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t CaptureFps = 60;

struct Moment {
    Picture picture;
    float handAlpha = 0, handAngle1 = 0, handAngle2 = 0, logoX = 0, logoAlpha = 0, speed = 0;
    int32_t logoState = 0, textPhase = 0;
    std::vector<Letter> letters;
};

struct Watch {
    std::map<int64_t, Moment> moments;  // by frame
    int64_t end = 0, wrongMusicPos = 0, firstLogoFrame = -1, logoBeforeItsTime = 0;
};
Watch W;

void OnFrame(void*, Direct3DDevice9* device)
{
    int64_t k = OfflineShowFrames() - 1;
    int64_t expected = std::llround(double(OfflineSoundBefore(k, CaptureFps)) * 1000.0 / OfflineSampleRate);
    if (Frame.MusicPos != expected) ++W.wrongMusicPos;
    if (Frame.LogoState == 1 && W.firstLogoFrame < 0) W.firstLogoFrame = k;
    if (Frame.LogoState == 1 && Frame.MusicPos <= 47500) ++W.logoBeforeItsTime;
    auto at = W.moments.find(k);
    if (at != W.moments.end()) {
        Moment& m = at->second;
        Direct3DSurface9* back = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        m.picture.width = 1280;
        m.picture.height = 720;
        m.picture.bgra = ReadSurfacePixels(back);
        back->Release();
        m.handAlpha = Frame.HandAlpha;
        m.handAngle1 = Pictures.HandAngle1;
        m.handAngle2 = Pictures.HandAngle2;
        m.logoX = Pictures.LogoX;
        m.logoAlpha = Pictures.LogoAlpha;
        m.speed = Frame.Speed;
        m.logoState = Frame.LogoState;
        m.textPhase = Frame.TextPhase;
        ListReset(LetterList);
        while (Letter* l = ListNext<Letter>(LetterList)) m.letters.push_back(*l);
        // Kept for a look: $TMPDIR/velunar-show-check/
        std::vector<uint8_t> png;
        fs::path folder = fs::temp_directory_path() / "velunar-show-check";
        fs::create_directories(folder);
        if (EncodePng(m.picture, false, &png)) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%06lld.png", (long long)k);
            if (FILE* f = std::fopen((folder / name).string().c_str(), "wb")) {
                std::fwrite(png.data(), 1, png.size(), f);
                std::fclose(f);
            }
        }
    }
    if (k + 1 >= W.end) RequestWindowClose();
}

const uint8_t* Pixel(const Picture& p, int x, int y) { return &p.bgra[(size_t(y) * p.width + size_t(x)) * 4]; }

// Light skin-coloured pixels (the hands) in the two hand pictures' boxes, placed
// as the frame's step placed them (282 x 272, top left at the queued position).
int HandPixels(const Picture& frame, const Moment& at)
{
    double dx = 50 * SinDeg(at.handAngle1), dy = 100 * SinDeg(at.handAngle2);
    int count = 0;
    for (int left : {RoundEven(800 + dx), RoundEven(250 - dx)})
        for (int y = std::max(0, RoundEven(300 + dy)); y < std::min(720, RoundEven(300 + dy) + 272); ++y)
            for (int x = std::max(0, left); x < std::min(1280, left + 282); ++x) {
                const uint8_t* p = Pixel(frame, x, y);
                int b = p[0], g = p[1], r = p[2];
                count += r >= 200 && g >= 160 && b >= 120 && r >= g && r > b + 30;
            }
    return count;
}

} // namespace

TEST(CaptureShow, DISABLED_KeyMomentsOfTheFirstFiftySeconds)
{
    const int64_t early = OfflineFrameAt(1.5, CaptureFps), hands = OfflineFrameAt(42.0, CaptureFps),
                  before = OfflineFrameAt(47.4, CaptureFps), logo = OfflineFrameAt(50.0, CaptureFps);
    W = Watch{};
    for (int64_t k : {early, hands, before, logo}) W.moments[k];
    W.end = logo + 1;
    BeginOfflineRun(CaptureFps, 1);
    AddOfflineFrameListener(OnFrame, nullptr);
    int rc = RunIntro();
    RemoveOfflineFrameListener(OnFrame, nullptr);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(OfflineRunFault(), 0);
    CloseMusic();
    CloseDisplay();
    EndOfflineRun();

    // Every frame read the music position of its frame number, and the logo came
    // with the first frame past 47.5 s.
    EXPECT_EQ(W.wrongMusicPos, 0);
    EXPECT_EQ(W.firstLogoFrame, 2851);
    EXPECT_EQ(W.logoBeforeItsTime, 0);

    // Before two seconds: black.
    const Picture& dark = W.moments[early].picture;
    ASSERT_EQ(dark.bgra.size(), 1280u * 720 * 4);
    size_t lit = 0;
    for (size_t i = 0; i < dark.bgra.size(); i += 4) lit += (dark.bgra[i] | dark.bgra[i + 1] | dark.bgra[i + 2]) != 0;
    EXPECT_EQ(lit, 0u);

    // 42 s (0.8 s after the 41.2 s event): the hands are shown; at 47.4 s they
    // have faded (the 47.0 s flash fades by 15 a frame).
    EXPECT_GT(W.moments[hands].handAlpha, 150.0f);
    EXPECT_EQ(W.moments[before].handAlpha, 0.0f);
    int handPixels = HandPixels(W.moments[hands].picture, W.moments[hands]);
    int withoutHands = HandPixels(W.moments[before].picture, W.moments[hands]);
    std::printf("hand-coloured pixels in the hands' boxes at 42 s: %d; the same boxes at 47.4 s: %d\n", handPixels,
                withoutHands);
    EXPECT_GT(handPixels, 3000);
    EXPECT_GT(handPixels, 2 * withoutHands);

    // 47.4 s: no logo, no text yet. 50 s: the logo slides in, the first line is typed.
    EXPECT_EQ(W.moments[before].logoState, 0);
    EXPECT_EQ(W.moments[before].letters.size(), 0u);
    const Moment& m = W.moments[logo];
    EXPECT_EQ(m.logoState, 1);
    EXPECT_EQ(m.textPhase, 500);
    ASSERT_FALSE(m.letters.empty());
    for (const Letter& l : m.letters) {
        EXPECT_EQ(l.TargetY, 80);
        if (l.State == 0) {
            EXPECT_EQ(l.Y, 80.0f);
        }
        EXPECT_NE(l.State, 2);
    }

    // The logo's pixels: where the logo is bright, the frame is at least as bright
    // as the logo's share at its alpha (what lies under it only adds); letters are
    // left out. The logo was drawn with its top left corner at the position and
    // alpha it had before this frame's step moved them.
    Picture logoPicture;
    ASSERT_TRUE(DecodePicture(AssetStart(AssetLogo), size_t(AssetLength(AssetLogo)), &logoPicture));
    ASSERT_GT(m.logoX, 820.0f);
    ASSERT_LT(m.logoAlpha, 255.0f);
    int left = RoundEven(m.logoX + m.speed), top = 10;
    double alpha = RoundEven(m.logoAlpha - 0.4f * m.speed) / 255.0;
    auto nearLetter = [&](int x, int y) {
        for (const Letter& l : m.letters)
            if (std::fabs(x - l.X) < 40 && std::fabs(y - l.Y) < 70) return true;
        return false;
    };
    auto covered = [&](const Picture& frame) {
        int checked = 0, held = 0;
        for (uint32_t v = 0; v < logoPicture.height; ++v)
            for (uint32_t u = 0; u < logoPicture.width; ++u) {
                int x = left + int(u), y = top + int(v);
                if (x < 0 || x >= 1280 || y < 0 || y >= 720 || nearLetter(x, y)) continue;
                const uint8_t* t = Pixel(logoPicture, int(u), int(v));
                int bright = std::max({t[0], t[1], t[2]});
                if (bright < 128) continue;
                ++checked;
                const uint8_t* f = Pixel(frame, x, y);
                bool ok = true;
                for (int c = 0; c < 3; ++c) ok = ok && f[c] + 3 >= int(t[c] * alpha);
                held += ok;
            }
        return std::pair<int, int>(checked, held);
    };
    auto [checked, held] = covered(m.picture);
    std::printf("logo at x %d, alpha %.0f: %d of %d logo pixels held\n", left, alpha * 255, held, checked);
    ASSERT_GT(checked, 200);  // the logo's left edge has come in by 50 s
    EXPECT_GE(held, checked * 98 / 100);
    // Not a given: without the logo (47.4 s) the same pixels mostly fail.
    auto [checkedBefore, heldBefore] = covered(W.moments[before].picture);
    std::printf("the same pixels at 47.4 s, before the logo: %d of %d held\n", heldBefore, checkedBefore);
    EXPECT_LT(heldBefore, checkedBefore * 9 / 10);
}
