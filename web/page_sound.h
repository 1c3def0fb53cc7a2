// The page's sound (web/page.js, web/sound_worker.js, web/sound_worklet.js): the
// facts its scripts share, written into the page at build time (make_page.cmake).
#pragma once

// Frames the worker renders and hands to the audio thread at a time.
constexpr int PageSoundBlockFrames = 1024;
// What the worker keeps rendered ahead of the sound played: one second, longer
// than the show's thread or a busy machine holds the worker back.
constexpr int PageSoundLeadFrames = 44100;
// The audio thread starts playing once it holds this much, so the start has no gap.
constexpr int PageSoundPrimeFrames = 8192;
