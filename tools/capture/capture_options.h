// velunar-capture's command line and the frames a capture renders and writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum CaptureMode { CAPTURE_NONE = 0, CAPTURE_MP4, CAPTURE_PNG, CAPTURE_WAV, CAPTURE_STILLS };

struct CaptureOptions {
    CaptureMode mode = CAPTURE_NONE;
    std::string output;          // --out file, --png folder, --wav file, or --still's --dir folder
    double seconds = 0.0;        // 0: not given
    double from = 0.0;
    int32_t fps = 60;
    uint64_t seed = 1;
    std::vector<double> stills;  // music times in seconds, as given
    std::string log;             // --log file, empty: none
    bool force = false;          // --force / -y: existing outputs may be replaced
    bool help = false;           // --help or --version: print helpText and end
    std::string helpText;
};

// Reads the options (argv[1..], through CLI11: intro/command_line.h); 1 when they
// make sense, else 0 with the reason. --help and --version set `help` and its text.
int ParseCaptureOptions(int argc, char** argv, CaptureOptions* options, std::string* error);

// The show frames a capture renders, [0, end), and writes, [first, end); for
// --still the frame of each time, in the order given.
struct CapturePlan {
    int64_t first = 0, end = 0;
    std::vector<int64_t> stillFrames;
    bool guessedLength = false;  // no tune to measure: the default length was taken
};
constexpr double CaptureDefaultSeconds = 60.0;  // without --seconds and without a tune

// `loopFrames`: show frames of one loop of the tune (0 without a tune). Without
// --seconds a capture ends with the tune's first loop. 0 with a message when
// nothing would be written.
int PlanCapture(const CaptureOptions& options, int64_t loopFrames, CapturePlan* plan, std::string* error);
