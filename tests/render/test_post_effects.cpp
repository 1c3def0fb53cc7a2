// The show's two post effects, as the intro drives them, over small made-up frames:
// what a viewer must see of them, read back pixel by pixel.
#include <fstream>
#include <sstream>
#include <string>

#include "assets/assets.h"
#include "engine/render/effect.h"
#include "engine/render/render_target.h"
#include "intro/intro.h"
#include "platform/offscreen_image.h"
#include "tests/render/render_support.h"
#include "tests/support/display_fixture.h"

namespace {

std::string ReadSource(const char* name)
{
    std::ifstream in(std::string(EFFECT_SOURCES) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }
int Brightest(uint32_t argb) { return std::max({Channel(argb, 16), Channel(argb, 8), Channel(argb, 0)}); }

class PostEffectTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        screen = CreateScreenTexture();
        face = CreateScreenTexture();
        first = CreateEffect(ReadSource("postprocess.fx").c_str());
        second = CreateEffect(ReadSource("finish.fx").c_str());
        ASSERT_NE(first, 0u);
        ASSERT_NE(second, 0u);
    }
    // The face picture: one flat colour over the whole texture.
    void PaintFace(D3DCOLOR colour)
    {
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
        CopyScreenToTexture(face);
    }
    // A frame: black with one box.
    static void PaintFrame(D3DRECT box, D3DCOLOR colour)
    {
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Device->Clear(1, &box, D3DCLEAR_TARGET, colour, 1.0f, 0);
    }
    // The first pass over the back buffer, as the show runs it; returns the screen texture.
    Handle FirstPass(float bgVal, float intense)
    {
        CopyScreenToTexture(screen);
        SetEffectTechnique(first, "PostProcess");
        SetEffectTexture(first, "texture0", screen);
        SetEffectTexture(first, "texture2", face);
        SetEffectFloat(first, "BGVal", bgVal);
        SetEffectFloat(first, "Intense", intense);
        SetEffectFloat(first, "time", 0.0f);
        EXPECT_EQ(RenderEffectToTexture(screen, first), 1);
        return screen;
    }
    Handle screen = 0, face = 0, first = 0, second = 0;
};

// Left of the middle, in the greetings' text block and away from where the glow dots swirl.
const D3DRECT Box{200, 160, 360, 320};
const int BoxX = 280, BoxY = 240; // its middle

} // namespace

// A box in front of the face keeps its colour and stays in front, but part of the face's
// light still falls on it, so that the face reads across a box that crosses it; where the
// frame is dark the face shows, brightly on the frame of a BGVal event and faintly as it climbs.
TEST_F(PostEffectTest, TheFaceShowsBehindTheBoxesAndFaintlyOnThem)
{
    uint32_t inBox[2], dark[2][2];
    for (int f = 0; f < 2; ++f) {
        PaintFace(f ? 0xFF808080 : 0xFF000000);
        for (int b = 0; b < 2; ++b) {
            PaintFrame(Box, 0xFF806040);
            FirstPass(b ? 200.0f : 1.0f, 200.0f);
            if (b == 0) inBox[f] = TexturePixel(screen, BoxX, BoxY);
            dark[f][b] = TexturePixel(screen, 100, 600);
        }
    }
    PaintFrame({0, 0, 1, 1}, 0xFF000000);
    FirstPass(1.0f, 200.0f);
    const int faceAlone = Brightest(TexturePixel(screen, BoxX, BoxY));  // the grey face where the box was
    for (int shift : {16, 8, 0}) {
        const int lift = Channel(inBox[1], shift) - Channel(inBox[0], shift);
        EXPECT_GE(lift, 3) << "the face reads on the box: " << std::hex << inBox[0] << " behind black, " << inBox[1];
        EXPECT_LE(lift, faceAlone / 2) << "the box stays in front: " << std::hex << inBox[1] << ", the face alone "
                                       << faceAlone;
    }
    EXPECT_GT(Channel(inBox[1], 16), Channel(inBox[1], 8)) << "the box keeps its hue: " << std::hex << inBox[1];
    EXPECT_GT(Channel(inBox[1], 8), Channel(inBox[1], 0)) << "the box keeps its hue: " << std::hex << inBox[1];
    EXPECT_LE(Brightest(dark[0][0]), 2) << "no face, no box: black";
    EXPECT_GE(Brightest(dark[1][0]), 0x50) << "the face flashes in at BGVal 1: " << std::hex << dark[1][0];
    EXPECT_LE(Brightest(dark[1][1]), 4) << "and has faded by BGVal 200: " << std::hex << dark[1][1];
}

// The first pass reads the face only within the face picture's box on the screen (a fixed
// place the effect knows): the whole face shows, however far its ripple reaches, and nothing
// of the picture beyond the box does.
TEST_F(PostEffectTest, TheWholeFaceShowsWhereTheShowDrawsIt)
{
    ASSERT_EQ(DecodeImageFromMemory(100, AssetStart(AssetFace), size_t(AssetLength(AssetFace))), 1);
    const int32_t w = ImageWidth(100), h = ImageHeight(100);
    FreeImage(100);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const D3DRECT box{FaceX, FaceY, FaceX + w, FaceY + h};
    Device->Clear(1, &box, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    CopyScreenToTexture(face);
    PaintFrame({0, 0, 1, 1}, 0xFF000000);
    FirstPass(1.5f, 200.0f); // past the text block's calming (BGVal 1.1 and on)
    const int in = 16, out = 24; // beyond the ripple's reach (under 12 pixels) either way
    const int inside[4][2] = {{FaceX + in, FaceY + in}, {FaceX + w - 1 - in, FaceY + in},
                              {FaceX + in, FaceY + h - 1 - in}, {FaceX + w - 1 - in, FaceY + h - 1 - in}};
    for (const auto& p : inside)
        EXPECT_GE(Brightest(TexturePixel(screen, p[0], p[1])), 0x30) << "the face at (" << p[0] << ", " << p[1] << ")";
    const int outside[4][2] = {{FaceX - out, FaceY + h / 2}, {FaceX + w + out, FaceY + h / 2},
                               {FaceX + w / 2, FaceY - out}, {FaceX + w / 2, FaceY + h + out}};
    for (const auto& p : outside)
        EXPECT_LE(Brightest(TexturePixel(screen, p[0], p[1])), 4) << "beyond the face at (" << p[0] << ", " << p[1] << ")";
}

// Light spreads from a bright box as one soft glow: beside its edge it falls away
// steadily with the distance (copies of the box would leave steps and plateaus), and
// it is stronger on frames where Intense is low.
TEST_F(PostEffectTest, TheBloomFallsAwaySmoothlyFromABrightBox)
{
    PaintFace(0xFF000000);
    int glow[2][4];
    const int distance[4] = {1, 3, 5, 7};
    for (int i = 0; i < 2; ++i) {
        PaintFrame(Box, 0xFFFFFFFF);
        FirstPass(200.0f, i ? 200.0f : 50.0f);
        for (int d = 0; d < 4; ++d) glow[i][d] = Brightest(TexturePixel(screen, Box.x2 + distance[d], BoxY));
        EXPECT_TRUE(ColourNear(TexturePixel(screen, BoxX, BoxY), 0xFFE3E3E3u, 1)) << "the box itself, on the shoulder: "
                                                                              << std::hex << TexturePixel(screen, BoxX, BoxY);
        EXPECT_LE(Brightest(TexturePixel(screen, Box.x2 + 60, BoxY)), 1) << "far from it, dark";
        EXPECT_LE(Brightest(TexturePixel(screen, Box.x1 - 60, BoxY)), 1) << "far from it, dark";
    }
    for (int i = 0; i < 2; ++i)
        for (int d = 1; d < 4; ++d)
            EXPECT_LT(glow[i][d], glow[i][d - 1]) << "Intense " << (i ? 200 : 50) << " at " << distance[d] << " px";
    EXPECT_GT(glow[1][3], 0);
    for (int d = 0; d < 4; ++d) EXPECT_GT(glow[0][d], glow[1][d]) << distance[d] << " px";
}

// Highlights bend toward 0.97 instead of clipping, brighter staying brighter, and
// keep more headroom where the glow dots swirl (round 670, 500), whose light is added
// later; while BGVal rests at 1 (the greetings) the text block (the left two thirds of
// the rows) dims and softens, and the rest of the picture stays as it was.
TEST_F(PostEffectTest, HighlightsRollOffAndTheTextBlockCalms)
{
    PaintFace(0xFF000000);
    const D3DRECT right{1000, 280, 1160, 440};
    uint32_t centre[2], outside[2], level[3];
    const D3DCOLOR colours[3] = {0xFF909090, 0xFFD0D0D0, 0xFFFFFFFF};
    for (int i = 0; i < 3; ++i) {
        PaintFrame(Box, colours[i]);
        FirstPass(200.0f, 200.0f);
        level[i] = TexturePixel(screen, BoxX, BoxY);
        EXPECT_LE(Brightest(level[i]), 0xF4) << std::hex << colours[i];
    }
    EXPECT_LT(Brightest(level[0]), Brightest(level[1]));
    EXPECT_LT(Brightest(level[1]), Brightest(level[2]));
    PaintFrame({600, 430, 740, 570}, 0xFFFFFFFF);
    FirstPass(200.0f, 200.0f);
    int underDots = Brightest(TexturePixel(screen, 670, 500));
    EXPECT_LE(underDots, Brightest(level[2]) * 4 / 5) << "white under the glow dots";
    EXPECT_GE(underDots, Brightest(level[2]) / 2) << "white under the glow dots";
    for (int calm = 0; calm < 2; ++calm) {
        PaintFrame(Box, 0xFFFFFFFF);
        Device->Clear(1, &right, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
        FirstPass(calm ? 1.0f : 1.2f, 200.0f);
        centre[calm] = TexturePixel(screen, BoxX, BoxY);
        outside[calm] = TexturePixel(screen, 1080, 360);
    }
    EXPECT_LE(Brightest(centre[1]), Brightest(centre[0]) * 35 / 100) << std::hex << centre[1] << " against " << centre[0];
    EXPECT_TRUE(ColourNear(outside[0], outside[1], 1)) << std::hex << outside[0] << ", " << outside[1];
}

// The text block calms by dimming alone: a thin bar in it keeps its own light, dimmed as
// a broad box is, and is not mixed with a soft copy of itself (which would leave boxes
// and hands as see-through double images).
TEST_F(PostEffectTest, TheTextBlockCalmsWithoutSmearing)
{
    PaintFace(0xFF000000);
    const D3DRECT bar{BoxX - 3, 160, BoxX + 3, 320};
    int kept[2][2];  // [bar, box][calm]
    for (int calm = 0; calm < 2; ++calm)
        for (int b = 0; b < 2; ++b) {
            PaintFrame(b ? Box : bar, 0xFFFFFFFF);
            FirstPass(calm ? 1.0f : 1.2f, 200.0f);
            kept[b][calm] = Brightest(TexturePixel(screen, BoxX, BoxY));
        }
    ASSERT_GT(kept[0][0], 0);
    ASSERT_GT(kept[1][0], 0);
    const double barDim = double(kept[0][1]) / kept[0][0], boxDim = double(kept[1][1]) / kept[1][0];
    EXPECT_NEAR(barDim, boxDim, 0.05) << "bar " << kept[0][0] << " -> " << kept[0][1] << ", box " << kept[1][0] << " -> "
                                      << kept[1][1];
}

// The finishing pass keeps the middle of the picture nearly as it was (grain and a
// little darkening), darkens the corners and splits colours toward the edges; with
// postfx 0 it changes nothing.
TEST_F(PostEffectTest, TheFinishDarkensTheCornersAndFringesTheEdges)
{
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    D3DRECT bar{1180, 0, 1200, 720}; // a white bar near the right edge
    Device->Clear(1, &bar, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    for (float postfx : {0.0f, 1.0f}) {
        CopyScreenToTexture(screen);
        SetEffectTexture(second, "texture0", screen);
        SetEffectFloat(second, "postfx", postfx);
        SetEffectFloat(second, "time", 3.0f);
        ASSERT_EQ(RenderEffectToTexture(screen, second), 1);
        uint32_t middle = TexturePixel(screen, 640, 360), corner = TexturePixel(screen, 5, 5);
        // At the bar's outer edge red comes from further out, blue from further in.
        uint32_t edge = TexturePixel(screen, 1199, 20);
        if (postfx == 0.0f) {
            EXPECT_EQ(middle, 0xFF808080u);
            EXPECT_EQ(corner, 0xFF808080u);
            EXPECT_EQ(edge, 0xFFFFFFFFu);
        } else {
            EXPECT_NEAR(Channel(middle, 8), 0x80, 8);
            EXPECT_LT(Channel(corner, 8), 0x80 * 3 / 4) << std::hex << corner;
            EXPECT_LT(Channel(edge, 16), Channel(edge, 0) - 40) << std::hex << edge;
        }
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
        Device->Clear(1, &bar, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    }
}

// A shallow staircase edge (steps 16 px long, one pixel high): the finish blends
// the pixels at each step's corner between the two sides, leaves the straight
// runs between the corners and the flat areas as they were (but for grain and
// the vignette), and with postfx 0 changes nothing.
TEST_F(PostEffectTest, TheFinishSmoothsStaircaseEdges)
{
    for (float postfx : {0.0f, 1.0f}) {
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1.0f, 0);
        for (int i = 0; i < 10; ++i) {
            D3DRECT step{400 + 16 * i, 300 + i, 416 + 16 * i, 500};
            Device->Clear(1, &step, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
        }
        CopyScreenToTexture(screen);
        SetEffectTexture(second, "texture0", screen);
        SetEffectFloat(second, "postfx", postfx);
        SetEffectFloat(second, "time", 3.0f);
        ASSERT_EQ(RenderEffectToTexture(screen, second), 1);
        uint32_t corner = TexturePixel(screen, 416, 300), above = TexturePixel(screen, 424, 299),
                 below = TexturePixel(screen, 424, 301), inside = TexturePixel(screen, 480, 450);
        if (postfx == 0.0f) {
            EXPECT_EQ(corner, 0xFF202020u);
            EXPECT_EQ(inside, 0xFFFFFFFFu);
        } else {
            EXPECT_GE(Channel(corner, 8), 0x40) << std::hex << corner;
            EXPECT_LE(Channel(corner, 8), 0xC0) << std::hex << corner;
            EXPECT_LE(Channel(above, 8), 0x30) << std::hex << above;
            EXPECT_GE(Channel(below, 8), 0xE0) << std::hex << below;
            EXPECT_GE(Channel(inside, 8), 0xE0) << std::hex << inside;
        }
    }
}
