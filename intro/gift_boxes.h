// Gift-box field, lights and camera.
#pragma once

// The 500 boxes of the lattice walk into BoxTable (set-up step 12).
void BuildGiftBoxField();
void ResetGiftBoxMotion();
void StepLightFade();
void StepLightOrbit();
void StepCamera();
void StepBoxWindow();
