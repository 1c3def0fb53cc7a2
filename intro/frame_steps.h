// The parts of a frame pass that the tests drive one by one.
#pragma once

// Initial frame state of every scene, made once at set-up.
void ResetFrameState();
// MusicPos, Now, Fps and Speed of this frame.
void StepTimeBase();
// Fires the first queued event when the music has passed its time.
void StepTimeline();
// Eyes flash on channel 5, the first effect's intensity follows channel 7.
void StepMusicReactions();
// The same from the larger level of each channel.
void ReactToChannelLevels(float level5, float level7);
