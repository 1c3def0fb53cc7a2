// Angles: pi in single precision and the degree factor of the rotation commands.
#pragma once

constexpr float Pi = 3.1415927f;
// Degrees to radians for entity, camera and sprite angles (this factor, not exactly pi / 180).
constexpr float DegreeFactor = 0.017453f;
