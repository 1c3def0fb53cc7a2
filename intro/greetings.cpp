// Greetings text: letters typed one by one, flying along curves into place,
// bobbing and breathing, released as falling glow dots page by page.
#include <cctype>

#include "engine/core/random.h"
#include "engine/render/sprite.h"
#include "intro/greetings.h"
#include "intro/intro.h"
#include "intro/state.h"
#include "platform/clock.h"

// Holds the typewriter position, the shared curve points, the page counters and the time stamps
// that StepTypewriter and StepPageRelease read.
GreetingsState Greetings;

// Every letter of a line shares these two control points. They are drawn anew for each line and
// each page.
static void NewCurvePoints()
{
    Greetings.CurveX1 = RandomInt(-1000, 2280);
    Greetings.CurveY1 = RandomInt(-700, 700);
    Greetings.CurveX2 = RandomInt(-1000, 1280);
    Greetings.CurveY2 = RandomInt(-600, 700);
}

void ResetTypewriter()
{
    Greetings = GreetingsState{};
    Greetings.LineLength = int32_t(TextLines[0].size());
    NewCurvePoints();
}

void StepTypewriter()
{
    GreetingsState& g = Greetings;
    // CharPos counts from 1. The LastCharPos guard stops a position from being typed twice, and a
    // letter needs more than 200 ms since the last spawn. A space does not renew LastSpawnTime, so
    // it passes on the next pass without any extra wait.
    if (g.CharPos <= g.LineLength && g.LastCharPos != g.CharPos && int32_t(Frame.Now - g.LastSpawnTime) > 200) {
        char c = TextLines[Greetings.LineIndex][size_t(Greetings.CharPos - 1)];
        if (c != ' ') {
            ListLast<Letter>(LetterList);
            Letter* l = ListAdd<Letter>(LetterList);
            l->Glyph = std::string(1, c);
            // StepLetters draws a flying letter before it moves it along the curve, so the first
            // draw of a new letter falls at (-500, -500), off the screen.
            l->X = -500.0f;
            l->Y = -500.0f;
            l->StartX = 640;
            l->StartY = 500;
            l->Control1X = Greetings.CurveX1;
            l->Control1Y = Greetings.CurveY1;
            l->Control2X = Greetings.CurveX2;
            l->Control2Y = Greetings.CurveY2;
            // With LineX 50, position 1 lands at x 70 and position 2 at x 90.
            l->TargetX = Greetings.LineX + 20 * Greetings.CharPos;
            l->TargetY = Greetings.LineY;
            l->State = LetterFlying;
            l->BobIndex = 90;
            // Only non-space letters are counted, and StepPageRelease compares its released count
            // against this number.
            ++Greetings.PageLetterCount;
            Greetings.LastSpawnTime = ClockMilliseconds();
        }
        Greetings.LastCharPos = Greetings.CharPos;
        Greetings.CharPos += 1;
    }
    if (Greetings.CharPos > Greetings.LineLength) {
        Greetings.LineInPage += 1;
        // The seventh finished line ends the page. The next line is still set up below, but
        // StepPageRelease resets LineInPage and LineY before the next page starts.
        if (Greetings.LineInPage == 7) {
            Frame.TextPhase = TextPageComplete;
            Frame.HandFadeRate = 2.0f;
            Greetings.PageEndTime = ClockMilliseconds();
            Greetings.ReleasedCount = 0;
        }
        Greetings.LineIndex += 1;
        if (Greetings.LineIndex > LastLine) Greetings.LineIndex = 0;
        Greetings.LineLength = int32_t(TextLines[Greetings.LineIndex].size());
        Greetings.CharPos = 1;
        // -1 lets the guard at the top pass for CharPos 1.
        Greetings.LastCharPos = -1;
        Greetings.LineX = 50;
        Greetings.LineY = 80 + 65 * Greetings.LineInPage;
        NewCurvePoints();
    }
}

void StepPageRelease()
{
    // Placed letters are released 12 s after the page ended, one per pass, because the loop breaks
    // after the first placed letter it finds.
    if (int32_t(Frame.Now - Greetings.PageEndTime) <= 12000) return;
    ListReset(LetterList);
    while (Letter* l = ListNext<Letter>(LetterList)) {
        if (l->State != LetterPlaced) continue;
        l->State = LetterFalling;
        l->FallSpeed = RandomFloat(0.8f, 2.0f);
        l->SwayCentre = l->X;
        l->SwayAngle = float(RandomInt(0, 359));
        l->SwaySpeed = RandomFloat(0.3f, 2.0f);
        // Shift the sway centre so the letter does not jump when it starts to sway.
        int32_t w = RoundEven(l->SwayCentre + 50 * SinDeg(l->SwayAngle));
        if (w > RoundEven(l->SwayCentre)) l->SwayCentre -= float(RoundEven(w - l->SwayCentre));
        if (w < RoundEven(l->SwayCentre)) l->SwayCentre += float(RoundEven(l->SwayCentre - w));
        Greetings.ReleasedCount += 1;
        break;
    }
    // The next page begins once every letter this page spawned has been released
    // (letters that already fell off the screen still count as released).
    if (Greetings.ReleasedCount >= Greetings.PageLetterCount) {
        Frame.TextPhase = TextTyping;
        Greetings.LineInPage = 0;
        Greetings.CharPos = 1;
        Greetings.LastCharPos = -1;
        // Restores the hand picture to full alpha and stops its fade for the new page.
        Frame.HandAlpha = 255.0f;
        Frame.HandFadeRate = 0.0f;
        Greetings.LineX = 50;
        Greetings.LineY = 80;
        NewCurvePoints();
        Greetings.PageLetterCount = 0;
    }
}

void CurvePoint(float t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                int32_t y3)
{
    // Evaluates the cubic curve in polynomial form. At t = 0 it gives p0, and at t = 1 it gives p0
    // + c + b + a = p3, rounded to a whole pixel.
    auto coord = [t](int32_t p0, int32_t p1, int32_t p2, int32_t p3) {
        float c = 3.0f * float(p1 - p0);
        float b = 3.0f * float(p2 - p1) - c;
        float a = float(p3 - p0) - c - b;
        return float(RoundEven(((a * t + b) * t + c) * t + float(p0)));
    };
    // Writes into the letter that ListNext last returned in StepLetters, and does nothing when
    // there is no current letter.
    Letter* l = static_cast<Letter*>(RecordOf(LetterList.current));
    if (!l) return;
    l->X = coord(x0, x1, x2, x3);
    l->Y = coord(y0, y1, y2, y3);
}

// The font cell of `glyph` (its top-left corner in the font picture); 0 when it has none.
static int GlyphCell(const std::string& glyph, int32_t* sourceX, int32_t* sourceY)
{
    if (glyph.empty()) return 0;
    // The glyph is upper-cased and 32 is taken off, so a space or any lower code has no cell. For
    // example, 'A' (65) gives 33, which is row 3 and column 3, so sourceX 63 and sourceY 159.
    int32_t c = std::toupper(static_cast<unsigned char>(glyph[0])) - 32;
    if (c <= 0) return 0;
    int32_t row = c / FontCellsPerRow;
    *sourceY = row * FontCellHeight;
    *sourceX = (c - row * FontCellsPerRow) * FontCellWidth;
    return 1;
}

// A placed letter breathes unless the second pass has been given up.
static float GlyphHeightPercent(float state, int32_t bobIndex)
{
    // The height varies only for state 0 with LowPerformance 0. Then it is 50 plus HeightTable at
    // the index clamped to 0..360; otherwise it is the full 100 percent.
    if (state == 0.0f && Pictures.LowPerformance == 0)
        return 50.0f + HeightTable[bobIndex < 0 ? 0 : bobIndex > 360 ? 360 : bobIndex];
    return 100.0f;
}

void DrawGlyph(float x, float y, const std::string& glyph, float state, int32_t bobIndex)
{
    int32_t sourceX = 0, sourceY = 0;
    if (!GlyphCell(glyph, &sourceX, &sourceY)) return;
    ScaleSprite(FontSprite, 100.0f, GlyphHeightPercent(state, bobIndex));
    DisplaySpriteClip(FontSprite, RoundEven(x), RoundEven(y), sourceX, sourceY, FontCellWidth, FontCellHeight, 255);
}

// The y a placed letter is drawn at: its place and its bob.
static float PlacedY(const Letter& l) { return l.Y + float(BobTable[l.BobIndex]); }

int PlacedGlyphOf(const Letter& letter, PlacedGlyph* out)
{
    // When the letter is not placed, GlyphCell is not called and `out` stays as it was.
    if (letter.State != LetterPlaced || !GlyphCell(letter.Glyph, &out->sourceX, &out->sourceY)) return 0;
    out->x = RoundEven(letter.X);
    out->y = RoundEven(PlacedY(letter));
    out->heightPercent = GlyphHeightPercent(float(letter.State), letter.BobIndex);
    return 1;
}

void StepLetters()
{
    ListReset(LetterList);
    while (Letter* l = ListNext<Letter>(LetterList)) {
        bool remove = false;
        if (l->State == LetterFlying || l->State == LetterPlaced) {
            float y = l->Y;
            if (l->State == LetterPlaced) {
                // BobIndex advances 5 per unit of Speed, rounded, and is wrapped back into 1..360;
                // for example, 358 plus 5 becomes 3.
                l->BobIndex = RoundEven(l->BobIndex + Frame.Speed * 5.0f);
                while (l->BobIndex > 360) l->BobIndex -= 360;
                y = PlacedY(*l);
            }
            DrawGlyph(l->X, y, l->Glyph, float(l->State), l->BobIndex);
        }
        if (l->State == LetterFalling) {
            // Falling letters are drawn as glow dots, not as glyphs.
            ScaleSprite(GlowSpriteA, 200.0f, 200.0f);
            DisplayTransparentSprite(GlowSpriteA, RoundEven(l->X), RoundEven(l->Y), 255);
            l->Y += Frame.Speed * l->FallSpeed;
            // A letter past y 720, the bottom of the screen, is marked here but deleted only after
            // the other updates, so `l` is not used after deletion.
            if (l->Y > 720.0f) remove = true;
            l->SwayAngle += Frame.Speed;
            if (l->SwayAngle > 360.0f) l->SwayAngle -= 360.0f;
            l->SwayCentre += Frame.Speed * l->SwaySpeed;
            l->X = float(l->SwayCentre + 50 * SinDeg(l->SwayAngle));
        }
        if (l->State == LetterFlying) {
            CurvePoint(l->T, l->StartX, l->StartY, l->Control1X, l->Control1Y, l->Control2X, l->Control2Y, l->TargetX,
                       l->TargetY);
            // At Speed 1, T reaches 0.999 after 111 passes and 1.008 on the 112th. The letter is
            // then snapped exactly onto its target.
            l->T += Frame.Speed * 0.009f;
            if (l->T >= 1.0f) {
                l->T = 0.0f;
                l->State = LetterPlaced;
                l->X = float(l->TargetX);
                l->Y = float(l->TargetY);
            }
        }
        if (remove) ListDeleteCurrent(LetterList);
    }
}
