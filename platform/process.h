// Process set-up shared by every executable (intro, tools, tests, benchmarks).
#pragma once

// Call first thing in main(). Keeps big heap blocks mapped: the software GL
// rasterizer allocates and frees frame-sized blocks every frame, and unmapping
// them each time costs about half its speed.
void InitProcess();

// Gives the free pages inside the heap back to the system. The heap keeps what
// it frees (see InitProcess), so call this once after a set-up that made and
// dropped a lot of temporary data.
void ReleaseFreeMemory();
