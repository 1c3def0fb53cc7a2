// Picture layer and post-processing.
#pragma once

void ResetPictureState();
// Appends the 20 glow particles to GlowList.
void AddGlowParticles();
void StepHands();
void StepEyes();
void StepPostProcessing();
void StepBands();
void StepLogo();
void StepGlowDots();
