// Where a recording of the show's sound stands against its offline render: the
// recording is aligned once (by the first sound of each, refined by correlation
// within a fraction of a second: the tune repeats its patterns, a global search
// could lock onto a repeat), then every block of the render is compared with the
// recording at that one offset. A break (sound lost, repeated or late) puts every
// later block out of place, so the share in place tells a clean run from a broken one.
#pragma once
#include <cstddef>
#include <cstdint>

struct SoundMatch {
    int64_t Offset;     // recording frame = render frame + Offset
    double Correlation; // of the refined alignment (1 = the same sound)
    int Blocks;         // render blocks compared (from the render's first sound)
    int InPlace;        // blocks the recording holds at the offset
    int Breaks;         // runs of blocks out of place
    int Silent;         // blocks that should sound and are silent in the recording
    double FirstBreak;  // render seconds of the first block out of place, -1 if none
};

// Interleaved stereo floats of the same rate. `blockFrames` is the block's length;
// `seconds` > 0 counts that long from the render's first sound (blocks the
// recording does not reach count as silent), else up to the end of the
// recording's sound (what follows the show's end is not counted). The alignment
// is looked for within `search` seconds of the first sounds' own.
// 1, or 0 when either holds no sound or the two do not line up anywhere near the
// first sound (Correlation below 0.5).
int MatchSound(const float* recording, size_t recordingFrames, const float* render, size_t renderFrames,
               int rate, int blockFrames, double seconds, double search, SoundMatch* match);
