// Process set-up shared by every executable (intro, tools, tests, benchmarks).
#pragma once

// Call first thing in main(). Keeps big heap blocks mapped: the software GL
// rasterizer allocates and frees frame-sized blocks every frame, and unmapping
// them each time costs about half its speed.
void InitProcess();
