// The gift box's ribbon: a cross of bands, a knot and a two-loop bow, built from
// primitives once at start-up and then copied into every box.
#pragma once
#include <cstdint>

#include "engine/core/object_list.h"

// The ribbon model, every vertex opaque red.
Handle CreateRibbonModel();
// One bow loop: a closed elliptical tube of rectangular cross-section around the
// z axis, inner radii (innerX, innerY), outer radii (outerX, outerY), `width` deep.
Handle CreateBowLoop(float innerX, float innerY, float outerX, float outerY, float width, int32_t segments);
