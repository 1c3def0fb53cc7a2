// Gift-box field, lights and camera.
#pragma once

// Camera, and the red, green and blue point lights (coloured; the frame steps fade them in).
void CreateCameraAndLights();
// The 500 boxes of the lattice walk into BoxTable, once at set-up.
void BuildGiftBoxField();
void ResetGiftBoxMotion();
void StepLightFade();
void StepLightOrbit();
void StepCamera();
void StepBoxWindow();
