// Scene set-up helpers the tests and tools reach directly.
#pragma once
#include <cstdint>
#include <string>

// Appends the nine music-timed events to TimelineList.
void FillTimeline();
// HeightTable and BobTable.
void BuildTables();
