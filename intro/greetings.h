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
