// Renders 60 s of a dense ten-channel passage (drums, bass, pads, chords,
// lead, arpeggio, bells; delay and reverb on) through the synthesizer API and
// reports the real-time factor ("x_realtime": seconds of sound per CPU second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "synth/patch.h"
#include "synth/synth.h"

namespace {

constexpr int Rate = 44100;
constexpr int StepFrames = Rate * 60 / 140 / 4;  // one sixteenth at 140 beats per minute
constexpr int Seconds = 60;

struct Passage {
    SynthInstance* synth;
    std::vector<uint8_t> midi;
};

void Put(std::vector<uint8_t>& m, int a, int b, int c = -1)
{
    m.push_back(uint8_t(a));
    m.push_back(uint8_t(b));
    if (c >= 0) m.push_back(uint8_t(c));
}

SynthInstance* CreatePassageSynth()
{
    const int roles[10] = {SYNTH_PRESET_KICK, SYNTH_PRESET_SNARE, SYNTH_PRESET_HAT, SYNTH_PRESET_CLAP,
                           SYNTH_PRESET_BASS, SYNTH_PRESET_PAD,  SYNTH_PRESET_BELL, SYNTH_PRESET_LEAD,
                           SYNTH_PRESET_ARP,  SYNTH_PRESET_PAD};
    std::vector<SynthPatch> patches(10);
    for (int i = 0; i < 10; ++i) SynthPresetPatch(roles[i], &patches[i]);
    std::vector<uint8_t> map(SynthPatchMapSize(10));
    SynthWritePatchMap(patches.data(), 10, map.data(), map.size());
    SynthGlobals g;
    SynthDefaultGlobals(&g);
    std::vector<uint8_t> globals(SynthGlobalsSize());
    SynthWriteGlobals(&g, globals.data(), globals.size());
    SynthInstance* s = SynthCreate();
    SynthInit(s, map.data(), map.size(), Rate);
    SynthSetGlobals(s, globals.data(), globals.size());
    SynthSetVUMode(s, 1);
    std::vector<uint8_t> programs;
    for (int c = 0; c < 10; ++c) Put(programs, 0xC0 | c, c);
    programs.push_back(0xFD);
    SynthProcessMidi(s, programs.data(), programs.size());
    return s;
}

// The MIDI of one sixteenth step of the passage (a 4-bar loop in A minor).
void StepMidi(int step, std::vector<uint8_t>& m)
{
    static const int chords[4][4] = {{57, 60, 64, 67}, {53, 57, 60, 64}, {48, 52, 55, 59}, {55, 59, 62, 65}};
    static const int melody[16] = {76, 0, 74, 72, 0, 71, 72, 0, 74, 76, 0, 79, 77, 0, 76, 74};
    m.clear();
    int pos = step % 16, bar = (step / 16) % 4, prevBar = (step / 16 + 3) % 4;
    const int* chord = chords[bar];
    if (pos % 4 == 0) Put(m, 0x90, 36, 127);                        // kick on every beat
    if (pos == 4 || pos == 12) Put(m, 0x91, 38, 120);               // snare on 2 and 4
    Put(m, 0x92, 42 + (pos & 1) * 4, pos % 2 ? 70 : 100);           // hats
    if (pos == 12) Put(m, 0x93, 39, 110);                           // clap
    if (pos % 2 == 0) Put(m, 0x94, chord[0] - 24 + (pos % 8 == 6 ? 12 : 0), 110);  // bass eighths
    if (pos % 2 == 1) Put(m, 0x94, chord[0] - 24 + ((pos - 1) % 8 == 6 ? 12 : 0), 0);
    if (pos == 0) {
        for (int i = 0; i < 4; ++i) Put(m, 0x95, chords[prevBar][i], 0);  // pad chord change
        for (int i = 0; i < 4; ++i) Put(m, 0x95, chord[i], 90);
        for (int i = 1; i < 4; ++i) Put(m, 0x99, chords[prevBar][i] + 12, 0);
        for (int i = 1; i < 4; ++i) Put(m, 0x99, chord[i] + 12, 80);
    }
    if (pos % 4 == 2) Put(m, 0x96, chord[(pos / 4) % 4] + 24, 90);  // bells
    int prevNote = melody[(pos + 15) % 16];
    if (prevNote && melody[pos]) Put(m, 0x97, prevNote, 0);
    if (melody[pos]) Put(m, 0x97, melody[pos], 100);                 // lead
    if (pos == 8) Put(m, 0xE7, 0, 72);                               // a bend on the lead
    if (pos == 10) Put(m, 0xE7, 0, 64);
    Put(m, 0x98, chord[pos % 4] + 12 * (pos / 4 % 2), 100);          // arpeggio sixteenths
    Put(m, 0xB8, 2, 40 + (step * 3) % 60);                           // arpeggio filter sweep
    m.push_back(0xFD);
}

void BM_DensePassage(benchmark::State& state)
{
    SynthInstance* s = CreatePassageSynth();
    std::vector<float> buffer(size_t(StepFrames) * 2);
    std::vector<uint8_t> midi;
    const int steps = Seconds * Rate / StepFrames;
    double peak = 0.0;
    for (auto _ : state) {
        for (int step = 0; step < steps; ++step) {
            StepMidi(step, midi);
            SynthProcessMidi(s, midi.data(), midi.size());
            SynthRender(s, buffer.data(), StepFrames, 0);
        }
        benchmark::DoNotOptimize(buffer.data());
        for (float v : buffer) peak = v > peak ? v : (-v > peak ? -v : peak);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(steps) * StepFrames / Rate * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["last_peak"] = peak;
    SynthDestroy(s);
}
BENCHMARK(BM_DensePassage)->Unit(benchmark::kMillisecond);

} // namespace
