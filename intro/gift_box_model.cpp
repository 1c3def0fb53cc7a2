/*
 * Builds the gift box's ribbon mesh from engine primitives: two crossing bands, a scaled sphere
 * for the knot and two bow loops from CreateBowLoop, each merged into one mesh by AddPart and then
 * painted red. CreateBowLoop lays four rings of vertices (inner and outer, front and back), joins
 * them with quads into a closed tube and gives every vertex cylindrical texture coordinates.
 */
#include "intro/gift_box_model.h"

#include <cmath>
#include <vector>

#include "engine/core/random.h"
#include "engine/scene/entity.h"
#include "engine/scene/primitives.h"

namespace {

constexpr float Pi = 3.1415927f;

// Appends `part` to `model` and frees it.
void AddPart(Handle part, Handle model)
{
    AddMesh(part, model);
    FreeEntity(part);
}

uint32_t RandomColour()
{
    int32_t r = RandomInt(0, 255), g = RandomInt(0, 255), b = RandomInt(0, 255);
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; // the runtime's RGB packing
}

} // namespace

Handle CreateBowLoop(float innerX, float innerY, float outerX, float outerY, float width, int32_t segments)
{
    Handle m = CreateMesh();
    float half = width / 2;
    float step = 360.0f / float(segments);
    // Ring angles: whole degrees, each the previous plus step rounded half to even.
    std::vector<float> angles;
    // With segments 16, step is 22.5, so the angles are 0, then 22.5 rounded to 22, then 44.5
    // rounded to 44, and so on by 22 up to 352. That makes 17 angles and n = 16; 374 ends the
    // loop.
    float theta = 0;
    do {
        angles.push_back(theta);
        theta = float(std::nearbyint(double(theta) + double(step)));
    } while (theta <= 360.0f && angles.size() < 100000);
    int32_t n = int32_t(angles.size()) - 1;

    // Returns the index of the ring's first vertex, and the quads below count on the ring's
    // vertices having consecutive indices from it.
    auto ring = [&](float rx, float ry, float z, int32_t count) {
        int32_t first = -1;
        for (int32_t k = 0; k < count; ++k) {
            float a = angles[size_t(k)] * (Pi / 180.0f);
            int32_t v = AddVertex(m, std::sin(a) * rx, std::cos(a) * ry, z, RandomColour());
            if (k == 0) first = v;
        }
        return first;
    };
    // Front rings get n + 1 vertices and back rings get n. The quads use indices 0 to n - 1 of
    // each ring, and the last quad of each face pairs n - 1 with 0 to close the ring.
    int32_t IF = ring(innerX, innerY, -half, n + 1);
    int32_t IB = ring(innerX, innerY, half, n);
    int32_t OF = ring(outerX, outerY, -half, n + 1);
    int32_t OB = ring(outerX, outerY, half, n);

    for (int32_t k = 0; k + 1 < n; ++k) AddQuad(m, IF + k, IF + k + 1, IB + k, IB + k + 1);
    AddQuad(m, IF, IB, IF + n - 1, IB + n - 1);
    for (int32_t k = 0; k + 1 < n; ++k) AddQuad(m, OF + k + 1, OF + k, OB + k + 1, OB + k);
    AddQuad(m, OB, OF, OB + n - 1, OF + n - 1);
    for (int32_t k = 0; k + 1 < n; ++k) AddQuad(m, IF + k + 1, IF + k, OF + k + 1, OF + k);
    AddQuad(m, IF, IF + n - 1, OF, OF + n - 1);
    for (int32_t k = 0; k + 1 < n; ++k) AddQuad(m, IB + k, IB + k + 1, OB + k, OB + k + 1);
    AddQuad(m, IB + n - 1, IB, OB + n - 1, OB);

    // Cylindrical u around the loop's axis, v down its height.
    for (int32_t v = 0; v < CountVertices(m); ++v) {
        float x = VertexX(m, v), y = VertexY(m, v), z = VertexZ(m, v);
        VertexU(m, v, PointAngle(x, z) / 360.0f);
        VertexV(m, v, 0.5f - 0.5f * y);
    }
    return m;
}

Handle CreateRibbonModel()
{
    Handle m = CreateMesh();
    Handle b = CreateBox(0.2f, 1.05f, 1.1f);
    TranslateMesh(b, 0, 0.01f, 0);
    AddPart(b, m);
    b = CreateBox(1.1f, 1.05f, 0.2f);
    TranslateMesh(b, 0, 0.01f, 0);
    AddPart(b, m);

    b = CreateSphere(4); // the knot
    ScaleMesh(b, 0.15f, 0.15f, 0.15f);
    TranslateMesh(b, 0, 0.55f, 0);
    AddPart(b, m);

    // The tilt is -20 degrees for the left loop and 20 for the right. TransformMesh runs before
    // TranslateMesh, so each loop is moved to x = ±0.33 after it is tilted.
    for (float side : {-1.0f, 1.0f}) { // left loop, then right loop
        b = CreateBowLoop(0.3f, 0.1f, 0.35f, 0.15f, 0.2f, 16);
        RotateEntity(b, 0, 0, 20 * side);
        TransformMesh(b);
        TranslateMesh(b, 0.33f * side, 0.75f, 0);
        AddPart(b, m);
    }

    // The loop runs one past the last vertex; that call is refused.
    for (int32_t j = 0; j <= CountVertices(m); ++j) VertexColor(m, j, ColorARGB(255, 255, 0, 0));
    return m;
}
