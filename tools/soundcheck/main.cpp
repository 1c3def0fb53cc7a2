// velunar-soundcheck: prints the mastering figures of a WAV file.
// Usage: velunar-soundcheck FILE.wav [--events T1,T2,...] [--from S] [--seconds S]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tools/soundcheck/sound_figures.h"
#include "tools/common/numbers.h"
#include "tools/common/tool_command.h"
#include "tools/soundcheck/wav_reader.h"

namespace {

// An event's own onset: the strongest within this of the event time.
constexpr double OwnOnsetSeconds = 0.02;

// Accepts from 0 up to, but not including, 86400 seconds; out stays untouched on failure.
int ParseSeconds(const char* text, double* out)
{
    double v = 0.0;
    if (!ParseNumber(text, &v) || !(v >= 0.0 && v < 86400.0)) return 0;
    *out = v;
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    InitProcess();
    CLI::App app("Prints the mastering figures of a WAV file: DC per channel, sample and true peak, integrated\n"
                 "loudness, loudness range, stereo correlation, the top octaves against 1.25-2.5 kHz.",
                 "velunar-soundcheck");
    std::string path, eventList, fromText, secondsText;
    app.add_option("FILE.wav", path, "the sound to measure")->required();
    app.add_option("--events", eventList,
                   "times T1,T2,... in seconds: the nearest strong onset to each, the strongest from 500 ms "
                   "before it to 250 ms after, and its own onset over the strongest other in that window by two "
                   "meters (band rises a millisecond, spectral flux every 10 ms)");
    app.add_option("--from", fromText, "measure from this time on (seconds)");
    app.add_option("--seconds", secondsText, "measure this long (seconds; default: to the end)");
    // -1 means go on; anything else is the exit code after help, version or a refusal.
    if (int code = ReadToolCommand(&app, argc, argv); code >= 0) return code;
    std::vector<double> events;
    double from = 0.0, seconds = 0.0;
    if (!eventList.empty()) {
        // Splits on commas: '7,14.5' gives 7 and 14.5. Each piece must parse, or the whole list is
        // refused.
        for (size_t at = 0; at <= eventList.size();) {
            size_t comma = eventList.find(',', at);
            std::string item = eventList.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            double t;
            if (!ParseSeconds(item.c_str(), &t))
                return RefuseCommand("--events wants times in seconds from 0 to 86400, like 7,14.5 (got '" + eventList + "')");
            events.push_back(t);
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
    }
    if (!fromText.empty() && !ParseSeconds(fromText.c_str(), &from))
        return RefuseCommand("--from wants seconds from 0 to 86400 (got '" + fromText + "')");
    if (!secondsText.empty() && !ParseSeconds(secondsText.c_str(), &seconds))
        return RefuseCommand("--seconds wants seconds from 0 to 86400 (got '" + secondsText + "')");

    std::vector<float> sound;
    int rate = 0;
    std::string error;
    // Only the stretch measured is held.
    if (!ReadWavFile(path, &sound, &rate, &error, from, seconds)) {
        return FailRun(error);
    }
    // Two interleaved channels per frame, so there are half as many frames as samples.
    size_t count = sound.size() / 2;
    SoundFigures f;
    if (!MeasureSound(sound.data(), count, double(rate), &f)) {
        return FailRun("'" + path + "': no sound to measure (or a sample rate outside 8000..384000)");
    }
    // count / rate is the length of the stretch measured, which is not the whole file when --from
    // or --seconds is given.
    std::printf("%s: %.3f s at %d Hz\n", path.c_str(), double(count) / rate, rate);
    std::printf("DC offset         L %+.5f  R %+.5f\n", f.DcLeft, f.DcRight);
    std::printf("sample peak       %+.2f dBFS\n", f.SamplePeakDb);
    std::printf("true peak         %+.2f dBTP\n", f.TruePeakDb);
    std::printf("loudness          %.1f LUFS integrated\n", f.LoudnessLufs);
    std::printf("loudness range    %.1f LU\n", f.LoudnessRangeLu);
    std::printf("correlation       %.3f\n", f.Correlation);
    const float* from0 = sound.data();  // the stretch read starts at `from`
    // The upper bands are printed relative to this one, so those figures do not depend on the
    // overall level.
    const double mid = BandLevelDb(from0, count, double(rate), 1250.0, 2500.0);
    std::printf("5-10 kHz          %+.1f dB against 1.25-2.5 kHz\n", BandLevelDb(from0, count, double(rate), 5000.0, 10000.0) - mid);
    std::printf("10-20 kHz         %+.1f dB against 1.25-2.5 kHz\n", BandLevelDb(from0, count, double(rate), 10000.0, 20000.0) - mid);
    if (!events.empty()) {
        // All three are computed once and shared by every event.
        std::vector<double> onsets = StrongOnsets(from0, count, double(rate));
        std::vector<double> strength = OnsetStrength(from0, count, double(rate));
        std::vector<double> flux = SpectralFlux(from0, count, double(rate));
        std::printf("event     nearest strong onset   onset - event   strongest in -500..+250 ms        "
                    "own / other onsets (1 ms, flux)\n");
        for (double e : events) {
            double best = -1.0;
            // best < 0 marks that no onset has been found yet. Onset times are shifted by from to
            // absolute times, so with from 10 s an onset at 2.0 s compares as 12.0 s.
            for (double o : onsets)
                if (best < 0.0 || std::fabs(o + from - e) < std::fabs(best - e)) best = o + from;
            // the strongest onset around the event, and the strength at the event itself
            long at = -1, self = -1;
            // strength has one value per millisecond of the stretch: with an event at 12 s and
            // from at 10 s, the scan covers indexes 1500 to 2250.
            for (long ms = long(std::lround((e - from) * 1000.0)) - 500; ms <= long(std::lround((e - from) * 1000.0)) + 250; ++ms) {
                // Parts of the window before the stretch or past its end are skipped.
                if (ms < 0 || ms >= long(strength.size())) continue;
                if (at < 0 || strength[size_t(ms)] > strength[size_t(at)]) at = ms;
                // self is the strongest value within 10 ms of the event itself.
                if (std::fabs(double(ms) * 0.001 + from - e) <= 0.010 && (self < 0 || strength[size_t(ms)] > strength[size_t(self)])) self = ms;
            }
            std::printf("%7.3f   ", e);
            if (best < 0.0) std::printf("none                   ");
            else std::printf("%8.3f               %+5.0f ms", best, (best - e) * 1000.0);
            // at < 0 when the whole window lies outside the stretch.
            if (at < 0) std::printf("        none                             ");
            else std::printf("        %+5.0f ms (%3.0f; %3.0f at the event)", (double(at) * 0.001 + from - e) * 1000.0, strength[size_t(at)], self < 0 ? 0.0 : strength[size_t(self)]);
            // Both ratios take event times relative to the stretch: strength steps by 1 ms, flux
            // by 10 ms.
            std::printf("   %5.2f  %5.2f\n", EventOnsetRatio(strength, 0.001, e - from, OwnOnsetSeconds),
                        EventOnsetRatio(flux, 0.01, e - from, OwnOnsetSeconds));
        }
    }
    return 0;
}
