#include "engine/render/sprite.h"
#include "intro/greetings.h"
#include "platform/clock.h"
#include "tests/intro/show_fixture.h"

namespace {

class GreetingsTest : public ShowTest {
protected:
    void SetUp() override
    {
        ShowTest::SetUp();
        FreeList(LetterList);
        saved.assign(TextLines, TextLines + LastLine + 1);
        Frame.Speed = 1.0f;
        Frame.Now = ClockMilliseconds();
        Pictures.LowPerformance = 0;
    }
    void TearDown() override
    {
        for (int i = 0; i <= LastLine; ++i) TextLines[i] = saved[size_t(i)];
        FreeList(LetterList);
        FreeList(SpriteQueue);
        Pictures.LowPerformance = 0;
    }
    // One frame of the greetings as the frame steps run them, `ms` later.
    void Step(uint32_t ms = 17)
    {
        Frame.Now += ms;
        ClockAdvance(int64_t(ms) * 10000);
        if (Frame.TextPhase > 0 && Frame.TextPhase <= 500) StepTypewriter();
        if (Frame.TextPhase == 2000) StepPageRelease();
        StepLetters();
        FreeList(SpriteQueue);
    }
    std::vector<std::string> saved;
};

Letter* LetterAt(int n)
{
    ListReset(LetterList);
    Letter* l = nullptr;
    for (int i = 0; i <= n; ++i) l = ListNext<Letter>(LetterList);
    return l;
}

} // namespace

TEST_F(GreetingsTest, TypingSpacesAndLineWrap)
{
    TextLines[0] = " ";
    TextLines[1] = "A B";
    ResetTypewriter();
    Frame.TextPhase = TextTyping;
    Step(); // a single-space line takes one frame and spawns nothing
    EXPECT_EQ(Greetings.LineIndex, 1);
    EXPECT_EQ(Greetings.LineInPage, 1);
    EXPECT_EQ(ListCount(LetterList), 0);
    EXPECT_EQ(Greetings.LineY, 145);
    Step(300); // 'A'
    Step(300); // the space: no letter, one frame
    Step(300); // 'B'
    ASSERT_EQ(ListCount(LetterList), 2);
    EXPECT_EQ(LetterAt(0)->TargetX, 70);
    EXPECT_EQ(LetterAt(1)->TargetX, 110); // the space still advanced the place by 20 px
    EXPECT_EQ(LetterAt(1)->TargetY, 145);
    EXPECT_EQ(Greetings.LineIndex, 2);

    Greetings.LineIndex = LastLine; // the last line wraps to the first
    Greetings.LineLength = 1;
    TextLines[LastLine] = "Z";
    Greetings.CharPos = 1;
    Greetings.LastCharPos = -1;
    Step(300);
    EXPECT_EQ(Greetings.LineIndex, 0);
}

TEST_F(GreetingsTest, LettersWaitMoreThan200MsAndLandAfter112Frames)
{
    TextLines[0] = "AB";
    ResetTypewriter();
    Frame.TextPhase = TextTyping;
    Greetings.LastSpawnTime = ClockMilliseconds();
    Step(100);
    EXPECT_EQ(ListCount(LetterList), 0);
    Step(101); // 201 ms since the last spawn
    ASSERT_EQ(ListCount(LetterList), 1);
    Frame.TextPhase = TextNotStarted; // stop typing; watch the one letter fly
    Letter* a = LetterAt(0);
    for (int f = 2; f < 112; ++f) { // the spawning frame was the first of the flight
        Step();
        ASSERT_EQ(a->State, 1) << "frame " << f;
    }
    Step();
    EXPECT_EQ(a->State, 0);
    EXPECT_EQ(a->X, 70.0f);
    EXPECT_EQ(a->Y, 80.0f);
}

TEST_F(GreetingsTest, ReleaseStartsTwelveSecondsAfterThePageOneLetterAFrame)
{
    for (int i = 0; i < 7; ++i) TextLines[i] = "AB";
    ResetTypewriter();
    Frame.TextPhase = TextTyping;
    int n = 0, guard = 0;
    while (Frame.TextPhase != 2000 && guard++ < 1000) Step(210);
    ASSERT_EQ(Frame.TextPhase, 2000);
    EXPECT_EQ(Frame.HandFadeRate, 2.0f);
    for (int i = 0; i < 200; ++i) Step(17); // 3.4 s: everything has landed
    n = ListCount(LetterList);
    ASSERT_EQ(n, 14);
    ClockAdvance(int64_t(12000 - 3400 - 17) * 10000);
    Frame.Now += 12000 - 3400 - 17;
    Step(17); // 12.000 s after the page: not yet
    EXPECT_EQ(Greetings.ReleasedCount, 0);
    for (int i = 1; i <= n; ++i) {
        Step(17);
        EXPECT_EQ(Greetings.ReleasedCount, i) << "frame " << i;
    }
    EXPECT_EQ(Frame.TextPhase, 500); // every letter released: the next page begins
    EXPECT_EQ(Frame.HandAlpha, 255.0f);
    EXPECT_EQ(Greetings.LineY, 80);
}

TEST_F(GreetingsTest, PagesStillChangeAtLowFrameRates)
{
    // At 20 frames per second letters fall three times as far per frame; released
    // letters leave the list while others still wait, and the page must still end.
    // Full pages (210 letters): the first lines fall off the screen before the last letters are released.
    for (int i = 0; i < 14; ++i) TextLines[i] = "SEASON#S GREETINGS TO ALL OF Y";
    ResetTypewriter();
    Frame.TextPhase = TextTyping;
    Frame.Speed = 3.0f;
    int pages = 0;
    for (int f = 0; f < 40000 && pages < 2; ++f) {
        int before = Frame.TextPhase;
        Step(50);
        if (before == 2000 && Frame.TextPhase == 500) ++pages;
    }
    EXPECT_EQ(pages, 2);
}

// Each glyph's request carries its font cell (21 x 53, ten to a row) and its height:
// a placed letter breathes between half and full height, 50 + HeightTable[bob]
// percent (the index held to 0..360); a flying letter, or any letter on a slow
// machine, is drawn at full height. A space queues nothing.
TEST_F(GreetingsTest, GlyphRequestsCarryTheirCellAndHeight)
{
    struct Case {
        const char* glyph;
        float state;
        int32_t lowPerformance, bob;
        int32_t left, top; // the cell (-1: no request)
        float heightPercent;
    } cases[] = {
        {"!", 0, 0, 180, 21, 0, 100.0f},       // code 33: cell 1; the breath at its top
        {"A", 0, 0, 90, 63, 159, 85.355339f},  // cell 33: 50 + 50 sin 45
        {"z", 0, 0, 0, 168, 265, 50.0f},       // as Z, cell 58; the breath at its bottom
        {"9", 1, 0, 90, 105, 106, 100.0f},     // cell 25, flying
        {"#", 0, 1, 90, 63, 0, 100.0f},        // cell 3, slow machine
        {"0", 0, 0, 400, 126, 53, 50.0f},      // cell 16; index beyond 360 held at 360
        {"?", 0, 0, -7, 21, 159, 50.0f},       // cell 31; index below 0 held at 0
        {" ", 0, 0, 90, -1, -1, 0.0f},         // a space
    };
    for (const Case& c : cases) {
        FreeList(SpriteQueue);
        Pictures.LowPerformance = c.lowPerformance;
        DrawGlyph(100.5f, 81.5f, c.glyph, c.state, c.bob);
        if (c.left < 0) {
            EXPECT_EQ(ListCount(SpriteQueue), 0) << "'" << c.glyph << "'";
            continue;
        }
        ListReset(SpriteQueue);
        SpriteRequest* r = ListNext<SpriteRequest>(SpriteQueue);
        ASSERT_NE(r, nullptr) << c.glyph;
        EXPECT_EQ(r->sprite, FontSprite);
        EXPECT_EQ(r->x * 1000 + r->y, 100.0f * 1000 + 82.0f) << c.glyph; // rounded half to even
        EXPECT_EQ(r->clip, 1);
        EXPECT_EQ(r->clipLeft, c.left) << c.glyph;
        EXPECT_EQ(r->clipTop, c.top) << c.glyph;
        EXPECT_EQ(r->clipRight - r->clipLeft, 21);
        EXPECT_EQ(r->clipBottom - r->clipTop, 53);
        EXPECT_EQ(r->scaleX, 1.0f) << c.glyph;
        EXPECT_NEAR(r->scaleY, c.heightPercent / 100.0f, 1e-6) << c.glyph;
    }
}

// The measuring tools read where the letters at rest were drawn from PlacedGlyphOf:
// it names exactly the request the letter step queued for each placed letter (its
// bob and breath of this frame included), and nothing for a letter in flight or falling.
TEST_F(GreetingsTest, PlacedGlyphIsWhereTheLetterStepDrewIt)
{
    struct Case {
        const char* glyph;
        LetterState state;
        float x, y;
        int32_t bob;
    } cases[] = {
        {"w", LetterPlaced, 230.0f, 145.0f, 90},  // bob at its height, full breath next frame
        {"E", LetterPlaced, 70.0f, 470.0f, 358},  // the index wraps past 360
        {"N", LetterPlaced, 410.0f, 80.0f, 170},  // bob near 0, the breath near full
        {"Y", LetterFlying, 300.4f, 200.6f, 90},
        {"A", LetterFalling, 300.0f, 200.0f, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glyph);
        FreeList(LetterList);
        FreeList(SpriteQueue);
        Letter* l = ListAdd<Letter>(LetterList);
        ASSERT_NE(l, nullptr);
        l->Glyph = c.glyph;
        l->X = c.x;
        l->Y = c.y;
        l->TargetX = int32_t(c.x), l->TargetY = int32_t(c.y), l->StartX = 640, l->StartY = 500;
        l->BobIndex = c.bob;
        l->State = c.state;
        StepLetters();
        ListReset(SpriteQueue);
        SpriteRequest* r = ListNext<SpriteRequest>(SpriteQueue);
        ASSERT_NE(r, nullptr);
        PlacedGlyph g{};
        if (c.state != LetterPlaced) {
            EXPECT_EQ(PlacedGlyphOf(*LetterAt(0), &g), 0);
            continue;
        }
        ASSERT_EQ(PlacedGlyphOf(*LetterAt(0), &g), 1);
        EXPECT_EQ(r->sprite, FontSprite);
        EXPECT_EQ(float(g.x), r->x);
        EXPECT_EQ(float(g.y), r->y);
        EXPECT_NE(g.y, int32_t(c.y)) << "the bob of this frame";
        EXPECT_EQ(g.sourceX, r->clipLeft);
        EXPECT_EQ(g.sourceY, r->clipTop);
        EXPECT_FLOAT_EQ(g.heightPercent / 100.0f, r->scaleY);
    }
}
