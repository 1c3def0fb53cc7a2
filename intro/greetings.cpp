// Greetings text: letters typed one by one, flying along curves into place,
// bobbing and breathing, released as falling glow dots page by page.
#include <cctype>

#include "engine/core/random.h"
#include "engine/render/sprite.h"
#include "intro/greetings.h"
#include "intro/state.h"
#include "platform/clock.h"

int32_t LineIndex, LineLength, CharPos, LastCharPos, LineX, LineY;
int32_t CurveX1, CurveY1, CurveX2, CurveY2, LineInPage;
uint32_t LastSpawnTime, PageEndTime;
int32_t ReleasedCount;
int32_t PageLetterCount;

static void NewCurvePoints()
{
    CurveX1 = RandomInt(-1000, 2280);
    CurveY1 = RandomInt(-700, 700);
    CurveX2 = RandomInt(-1000, 1280);
    CurveY2 = RandomInt(-600, 700);
}

void ResetTypewriter()
{
    LineIndex = 0;
    LineLength = int32_t(TextLines[0].size());
    CharPos = 1;
    LastCharPos = -1;
    LineX = 50;
    LineY = 80;
    NewCurvePoints();
    LineInPage = 0;
    LastSpawnTime = 0;
    PageEndTime = 0;
    ReleasedCount = 0;
    PageLetterCount = 0;
}

void StepTypewriter()
{
    if (CharPos <= LineLength && LastCharPos != CharPos && int32_t(Now - LastSpawnTime) > 200) {
        char c = TextLines[LineIndex][size_t(CharPos - 1)];
        if (c != ' ') {
            ListLast<Letter>(LetterList);
            Letter* l = ListAdd<Letter>(LetterList);
            l->Glyph = std::string(1, c);
            l->X = -500.0f;
            l->Y = -500.0f;
            l->StartX = 640;
            l->StartY = 500;
            l->Control1X = CurveX1;
            l->Control1Y = CurveY1;
            l->Control2X = CurveX2;
            l->Control2Y = CurveY2;
            l->TargetX = LineX + 20 * CharPos;
            l->TargetY = LineY;
            l->State = 1;
            l->BobIndex = 90;
            ++PageLetterCount;
            LastSpawnTime = ClockMilliseconds();
        }
        LastCharPos = CharPos;
        CharPos += 1;
    }
    if (CharPos > LineLength) {
        LineInPage += 1;
        if (LineInPage == 7) {
            TextPhase = 2000;
            HandFadeRate = 2.0f;
            PageEndTime = ClockMilliseconds();
            ReleasedCount = 0;
        }
        LineIndex += 1;
        if (LineIndex > LastLine) LineIndex = 0;
        LineLength = int32_t(TextLines[LineIndex].size());
        CharPos = 1;
        LastCharPos = -1;
        LineX = 50;
        LineY = 80 + 65 * LineInPage;
        NewCurvePoints();
    }
}

void StepPageRelease()
{
    if (int32_t(Now - PageEndTime) <= 12000) return;
    ListReset(LetterList);
    while (Letter* l = ListNext<Letter>(LetterList)) {
        if (l->State != 0) continue;
        l->State = 2;
        l->FallSpeed = RandomFloat(0.8f, 2.0f);
        l->SwayCentre = l->X;
        l->SwayAngle = float(RandomInt(0, 359));
        l->SwaySpeed = RandomFloat(0.3f, 2.0f);
        // Shift the sway centre so the letter does not jump when it starts to sway.
        int32_t w = RoundEven(l->SwayCentre + 50 * SinDeg(l->SwayAngle));
        if (w > RoundEven(l->SwayCentre)) l->SwayCentre -= float(RoundEven(w - l->SwayCentre));
        if (w < RoundEven(l->SwayCentre)) l->SwayCentre += float(RoundEven(l->SwayCentre - w));
        ReleasedCount += 1;
        break;
    }
    // The next page begins once every letter this page spawned has been released
    // (letters that already fell off the screen still count as released).
    if (ReleasedCount >= PageLetterCount) {
        TextPhase = 500;
        LineInPage = 0;
        CharPos = 1;
        LastCharPos = -1;
        HandAlpha = 255.0f;
        HandFadeRate = 0.0f;
        LineX = 50;
        LineY = 80;
        NewCurvePoints();
        PageLetterCount = 0;
    }
}

void CurvePoint(float t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                int32_t y3)
{
    auto coord = [t](int32_t p0, int32_t p1, int32_t p2, int32_t p3) {
        float c = 3.0f * float(p1 - p0);
        float b = 3.0f * float(p2 - p1) - c;
        float a = float(p3 - p0) - c - b;
        return float(RoundEven(((a * t + b) * t + c) * t + float(p0)));
    };
    Letter* l = static_cast<Letter*>(RecordOf(LetterList.current));
    if (!l) return;
    l->X = coord(x0, x1, x2, x3);
    l->Y = coord(y0, y1, y2, y3);
}

void DrawGlyph(float x, float y, const std::string& glyph, float state, int32_t bobIndex)
{
    if (glyph.empty()) return;
    int32_t c = std::toupper(static_cast<unsigned char>(glyph[0])) - 32;
    if (c <= 0) return;
    int32_t row = c * 21 / 210;
    int32_t sourceY = row * 53, sourceX = c * 21 - row * 210;
    if (state == 0.0f && LowPerformance == 0)
        ScaleSprite(FontSprite, 100.0f, 50.0f + HeightTable[bobIndex < 0 ? 0 : bobIndex > 360 ? 360 : bobIndex]);
    else
        ScaleSprite(FontSprite, 100.0f, 100.0f);
    DisplaySpriteClip(FontSprite, RoundEven(x), RoundEven(y), sourceX, sourceY, 21, 53, 255);
}

void StepLetters()
{
    ListReset(LetterList);
    while (Letter* l = ListNext<Letter>(LetterList)) {
        bool remove = false;
        if (l->State == 1 || l->State == 0) {
            float y = l->Y;
            if (l->State == 0) {
                l->BobIndex = RoundEven(l->BobIndex + Speed * 5.0f);
                while (l->BobIndex > 360) l->BobIndex -= 360;
                y = l->Y + float(BobTable[l->BobIndex]);
            }
            DrawGlyph(l->X, y, l->Glyph, float(l->State), l->BobIndex);
        }
        if (l->State == 2) {
            ScaleSprite(GlowSpriteA, 200.0f, 200.0f);
            DisplayTransparentSprite(GlowSpriteA, RoundEven(l->X), RoundEven(l->Y), 255);
            l->Y += Speed * l->FallSpeed;
            if (l->Y > 720.0f) remove = true;
            l->SwayAngle += Speed;
            if (l->SwayAngle > 360.0f) l->SwayAngle -= 360.0f;
            l->SwayCentre += Speed * l->SwaySpeed;
            l->X = float(l->SwayCentre + 50 * SinDeg(l->SwayAngle));
        }
        if (l->State == 1) {
            CurvePoint(l->T, l->StartX, l->StartY, l->Control1X, l->Control1Y, l->Control2X, l->Control2Y, l->TargetX,
                       l->TargetY);
            l->T += Speed * 0.009f;
            if (l->T >= 1.0f) {
                l->T = 0.0f;
                l->State = 0;
                l->X = float(l->TargetX);
                l->Y = float(l->TargetY);
            }
        }
        if (remove) ListDeleteCurrent(LetterList);
    }
}
