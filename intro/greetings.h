// Greetings text: typewriter, flying letters, page release.
#pragma once
#include <cstdint>
#include <string>

// Typewriter state for line 0, made once at set-up.
void ResetTypewriter();
void StepTypewriter();
void StepPageRelease();
void StepLetters();
// Point t of the cubic curve x0..x3 / y0..y3, into X and Y of LetterList's current letter.
void CurvePoint(float t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                int32_t y3);
// Queues the font cell of `glyph` at (x, y).
void DrawGlyph(float x, float y, const std::string& glyph, float state, int32_t bobIndex);

// Where a placed letter is drawn on this frame (its bob included): the top-left of
// its font cell in the font picture, its screen position and its drawn height in
// percent of the cell's. 0 for a letter that is not placed or has no glyph.
struct Letter;
struct PlacedGlyph {
    int32_t sourceX, sourceY, x, y;
    float heightPercent;
};
int PlacedGlyphOf(const Letter& letter, PlacedGlyph* out);
