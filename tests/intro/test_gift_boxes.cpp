/*
 * Checks the gift-box field the show fixture builds: how the box table is laid out and how deep
 * its meshes sit, that the light fade ends exactly at full level, and the rotation window that
 * moves through the table a hundred entries per call.
 */
#include <cmath>
#include <map>

#include "engine/scene/entity.h"
#include "engine/scene/light.h"
#include "intro/gift_boxes.h"
#include "tests/intro/show_fixture.h"

using GiftBoxTest = ShowTest;

TEST_F(GiftBoxTest, FieldHas500BoxesInNineLayers)
{
    int boxes = 0;
    std::map<int, int> layers; // z -> points visited
    // Indices 0 through 500 are 501 slots, and the centre slot holds no box, so the field has 500
    // boxes.
    for (int i = 0; i <= 500; ++i) {
        if (i == 250) {
            EXPECT_EQ(BoxTable[i], 0u) << "the camera's hole at the centre";
            // The hole is counted in layer 0 so that the layer counts cover all 501 slots: 4 x 50
            // + 4 x 63 + 49 = 501.
            layers[0] += 1;
            continue;
        }
        MeshRecord* m = FindMesh(BoxTable[i]);
        ASSERT_NE(m, nullptr) << "box " << i;
        ++boxes;
        // _43 is the world matrix's z translation, and rounding it names the box's layer.
        layers[int(std::lround(m->world._43))] += 1;
        EXPECT_EQ(m->cullMode, 1);
    }
    EXPECT_EQ(boxes, 500);
    EXPECT_EQ(BoxTable[501], 0u);
    const int expected[9] = {50, 63, 50, 63, 50, 63, 50, 63, 49}; // z = -40 .. 40
    int k = 0;
    for (auto [z, count] : layers) {
        EXPECT_EQ(z, -40 + 10 * k);
        EXPECT_EQ(count, expected[k]) << "layer z = " << z;
        ++k;
    }
    EXPECT_EQ(k, 9);
}

TEST_F(GiftBoxTest, LightsFadeInToExactly255AndStay)
{
    ResetGiftBoxMotion();
    Frame.Speed = 1.0f;
    // At Speed 1, 254 steps leave the fade unfinished; two more end it at exactly 255, not above.
    for (int i = 0; i < 254; ++i) StepLightFade();
    EXPECT_EQ(GiftBoxes.LightsDone, 0);
    StepLightFade();
    StepLightFade();
    EXPECT_EQ(GiftBoxes.LightsDone, 1);
    EXPECT_EQ(GiftBoxes.LightLevel, 255.0f);
    D3DLIGHT9 red{};
    LightRecord* l = FindRecord<LightRecord>(LightList, RedLight);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(Device->GetLight(uint32_t(l->lightIndex), &red), D3D_OK);
    EXPECT_FLOAT_EQ(red.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(red.Diffuse.g, 0.0f);
}

TEST_F(GiftBoxTest, RotationWindowWalksTheTableInHundreds)
{
    ResetGiftBoxMotion();
    FrameTime = 1.0f / 60;
    MeshRecord* edge = FindMesh(BoxTable[100]);
    MeshRecord* inner = FindMesh(BoxTable[150]);
    ASSERT_TRUE(edge && inner);
    // The window covers start through start + 100 inclusive. Box 100 turns at start 0 and at start
    // 100, while box 150 turns only at start 100. After 400 the start wraps to 0.
    const int starts[6] = {100, 200, 300, 400, 0, 100};
    const bool edgeTurns[6] = {true, false, false, false, true, true};
    const bool innerTurns[6] = {true, false, false, false, false, true};
    for (int k = 0; k < 6; ++k) {
        float e = edge->rotation[0], n = inner->rotation[0];
        StepBoxWindow();
        EXPECT_EQ(GiftBoxes.WindowStart, starts[k]);
        EXPECT_EQ(edge->rotation[0] != e, edgeTurns[k]) << "frame " << k;
        EXPECT_EQ(inner->rotation[0] != n, innerTurns[k]) << "frame " << k;
    }
}
