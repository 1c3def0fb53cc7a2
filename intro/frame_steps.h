// The parts of a frame pass that the tests drive one by one.
#pragma once
#include <cstdint>

// Initial frame state of every scene, made once at set-up.
void ResetFrameState();
// MusicPos, Now, Fps and Speed of this frame.
void StepTimeBase();
// The warm-up: a pass does more than keep the time base only once more than
// WarmUpMs have passed since the start (the frame loop by the clock, the sound-only
// path by its frames).
constexpr int32_t WarmUpMs = 2000;
inline bool WarmUpOver(int32_t elapsedMs) { return elapsedMs > WarmUpMs; }
// After the warm-up, every pass starts the tune again when it has stopped.
void KeepTheTunePlaying();
// Fires the first queued event when the music has passed its time.
void StepTimeline();
// Eyes flash on channel 5, the first effect's intensity follows channel 7.
void StepMusicReactions();
// The same from the larger level of each channel.
void ReactToChannelLevels(float level5, float level7);
