// bench_frame: runs the show offline at 1280x720 (virtual clock at 60 frames per
// second, both post passes) and prints, per stage, the median and 95th-percentile
// milliseconds, the frame total, the boxes and sprite requests drawn, the start-up
// time, the peak RSS and the stripped size of the executable.
//
// Every stage boundary waits for the GPU (FinishGpuWork), so each stage is charged with the work
// it caused (llvmpipe runs the GL work on its own threads). With --pipelined only
// the present waits for the GL work, as in a real run: the frame total is then the
// frame's true length, with the drawing of one stage overlapping the issuing of the
// next, and the stage columns show where the time was waited out rather than spent.
//
// Options: --seconds S (90)  --stretch FROM TO (50 60)  --readback (time a frame
// read-back as a capture would)  --still T (repeatable)  --dir D (where stills go)
// --pipelined  --memory (where the resident memory lies when it peaks: per mapping,
// and the heap's use).
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/frame/figures.h"
#include "engine/core/stage_marks.h"
#include "engine/render/sprite.h"
#include "engine/scene/mesh_render.h"
#include "intro/intro.h"
#include "intro/offline.h"
#include "platform/audio_output.h"
#include "platform/clock.h"
#include "platform/d3d9.h"
#include "platform/d3dx_texture.h"
#include "platform/process.h"
#include "platform/window.h"

namespace {

using Clock = std::chrono::steady_clock;

// Columns of the report: the engine's stages, with the two effect passes apart,
// and what lies between them.
enum Column {
    COL_STEPS,          // the intro's own work between stages: timeline, motion, queueing
    COL_CLEAR,
    COL_MESHES,
    COL_WORLD_SPRITES,
    COL_COPY_TO_TEXTURE,
    COL_EFFECT1,
    COL_EFFECT2,
    COL_TEXTURE_SPRITES,
    COL_COPY_TO_SCREEN,
    COL_PRESENT,
    COL_TOTAL,          // all of the above
    COL_SOUND,          // the offline sound pull (the show's audio thread in a real run)
    COL_READBACK,       // --readback only
    COL_CPU,            // CPU time of every thread of the process over the frame: steadier than
                        // wall time on a shared machine
    COL_BOXES,          // counts, not ms
    COL_SPRITES,
    COL_COUNT
};
const char* const ColumnNames[COL_COUNT] = {
    "intro steps (timeline, motion, queueing)", "clear", "mesh pass", "sprite pass 1 (world)", "copy screen->texture",
    "effect pass 1", "effect pass 2", "sprite pass 2 (to texture)", "copy texture->screen", "present",
    "frame total", "sound pull (offline)", "read-back", "CPU time, all threads", "boxes drawn", "sprite requests drawn"};

struct FrameRecord {
    double seconds = 0; // show time (virtual clock) of the frame
    std::array<double, COL_COUNT> value{};
    bool drawn = false; // RenderWorld ran (not a warm-up frame)
};

double Seconds = 90, StretchFrom = 50, StretchTo = 60;
bool ReadBack = false, Pipelined = false;
bool Memory = false;
std::vector<double> Stills;
std::string StillDir = ".";
const int Fps = 60;

std::vector<FrameRecord> Frames;
FrameRecord Current;
Clock::time_point Mark, ProcessStart, DisplayOpened, FirstPass, FirstDrawn;
bool HaveFirstPass = false, HaveFirstDrawn = false;
int EffectIndex = 0;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Charges the time since the last mark to `column` (after the GL work is done).
void Charge(int column)
{
    if (!Pipelined || column == COL_PRESENT || column == COL_READBACK) FinishGpuWork();
    Clock::time_point now = Clock::now();
    Current.value[size_t(column)] += Ms(Mark, now);
    Mark = now;
}

int ColumnOf(int32_t stage)
{
    switch (stage) {
    case STAGE_CLEAR: return COL_CLEAR;
    case STAGE_MESHES: return COL_MESHES;
    case STAGE_WORLD_SPRITES: return COL_WORLD_SPRITES;
    case STAGE_COPY_TO_TEXTURE: return COL_COPY_TO_TEXTURE;
    case STAGE_EFFECT: return EffectIndex == 0 ? COL_EFFECT1 : COL_EFFECT2;
    case STAGE_TEXTURE_SPRITES: return COL_TEXTURE_SPRITES;
    case STAGE_COPY_TO_SCREEN: return COL_COPY_TO_SCREEN;
    case STAGE_PRESENT: return COL_PRESENT;
    default: return COL_STEPS;
    }
}

void OnStage(void*, int32_t stage, int32_t begin)
{
    if (stage == STAGE_OPEN_DISPLAY) {
        if (!begin) DisplayOpened = Clock::now();
        return;
    }
    if (begin) {
        Charge(COL_STEPS);
        if (stage == STAGE_CLEAR) Current.drawn = true;
        return;
    }
    Charge(ColumnOf(stage));
    if (stage == STAGE_EFFECT) ++EffectIndex;
}

// Inside Present: the GL present is done; the offline run's listener (added
// between these two) then pulls the sound.
void OnPresent(void*, Direct3DDevice9*, HRESULT) { Charge(COL_PRESENT); }
void AfterOfflinePresent(void*, Direct3DDevice9*, HRESULT) { Charge(COL_SOUND); }

void SaveStill(Direct3DDevice9* d, double s)
{
    Direct3DSurface9* bb = nullptr;
    if (Failed(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) return;
    D3DXBuffer* png = nullptr;
    if (!Failed(D3DXSaveSurfaceToFileInMemory(&png, D3DXIFF_PNG, bb, nullptr, nullptr))) {
        char name[512];
        std::snprintf(name, sizeof name, "%s/still-%07.3f.png", StillDir.c_str(), s);
        if (FILE* f = std::fopen(name, "wb")) {
            std::fwrite(png->GetBufferPointer(), 1, png->GetBufferSize(), f);
            std::fclose(f);
        }
        png->Release();
    }
    bb->Release();
}

// After each presented frame (clock and sound already moved on).
void OnFrame(void*, Direct3DDevice9* d)
{
    double t = double(OfflineFramesPresented() - 1) / Fps; // show time of the frame just presented
    if (ReadBack) {
        Direct3DSurface9* bb = nullptr;
        if (!Failed(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb))) {
            std::vector<uint8_t> pixels = ReadSurfacePixels(bb, nullptr);
            bb->Release();
        }
        Charge(COL_READBACK);
    }
    for (double s : Stills)
        if (t >= s - 1e-9 && t - 1.0 / Fps < s - 1e-9) SaveStill(d, s);
    Mark = Clock::now(); // stills are not timed
}

// --memory: resident kB of the process now (from /proc/self/statm).
long ResidentKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident kB per kind of mapping: files by name, anonymous maps by what they
// hold as far as the maps tell (heap, stacks, executable code, the rest by size).
std::string MemoryBreakdown(double showSeconds)
{
    std::ifstream smaps("/proc/self/smaps");
    std::map<std::string, long> byKind;
    std::string line, kind;
    long total = 0;
    while (std::getline(smaps, line)) {
        unsigned long from = 0, to = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &from, &to, perms) == 3 && line.find(':') != 5) {
            std::istringstream in(line);
            std::string range, p, offset, dev, inode, path;
            in >> range >> p >> offset >> dev >> inode;
            std::getline(in >> std::ws, path);
            unsigned long mb = (to - from) >> 20;
            if (!path.empty() && path[0] == '/') kind = path.substr(path.rfind('/') + 1);
            else if (!path.empty()) kind = path;
            else if (perms[2] == 'x') kind = "anon executable (JIT code)";
            else if (mb >= 60) kind = "anon, maps of 60 MB and more (malloc arenas)";
            else if (mb >= 8) kind = "anon, maps of 8-60 MB";
            else if (mb >= 1) kind = "anon, maps of 1-8 MB";
            else kind = "anon, maps under 1 MB";
            continue;
        }
        long kb = 0;
        if (std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1) {
            byKind[kind] += kb;
            total += kb;
        }
    }
    std::vector<std::pair<long, std::string>> sorted;
    for (auto& [k, kb] : byKind) sorted.emplace_back(kb, k);
    std::sort(sorted.rbegin(), sorted.rend());
    std::ostringstream out;
    char row[256];
    std::snprintf(row, sizeof row, "  resident %.1f MB at show time %.2f s\n", double(total) / 1024, showSeconds);
    out << row;
    for (auto& [kb, k] : sorted) {
        if (kb < 256) continue;
        std::snprintf(row, sizeof row, "    %8.1f MB  %s\n", double(kb) / 1024, k.c_str());
        out << row;
    }
    struct mallinfo2 mi = mallinfo2();
    std::snprintf(row, sizeof row,
                  "  malloc: %.1f MB held in the main and thread arenas, %.1f MB of it in use, %.1f MB free "
                  "(%.1f MB at the top); %.1f MB in own maps\n",
                  double(mi.arena) / 1048576, double(mi.uordblks) / 1048576, double(mi.fordblks) / 1048576,
                  double(mi.keepcost) / 1048576, double(mi.hblkhd) / 1048576);
    out << row;
    return out.str();
}

std::string FirstFrameMemory, PeakMemory, MemoryRises;
long PeakSampledKb = 0, LastRiseKb = 0;

void SampleMemory(double showSeconds)
{
    long kb = ResidentKb();
    if (FirstFrameMemory.empty()) FirstFrameMemory = MemoryBreakdown(showSeconds);
    if (kb > PeakSampledKb) {
        PeakSampledKb = kb;
        PeakMemory = MemoryBreakdown(showSeconds);
    }
    if (kb >= LastRiseKb + 512) { // each new high by half a megabyte or more
        struct mallinfo2 mi = mallinfo2();
        char row[160];
        std::snprintf(row, sizeof row, "  %7.2f s  resident %6.1f MB  malloc in use %5.1f MB, free %5.1f MB\n",
                      showSeconds, double(kb) / 1024, double(mi.uordblks) / 1048576, double(mi.fordblks) / 1048576);
        MemoryRises += row;
        LastRiseKb = kb;
    }
}

double LastCpu = 0;

// After each pass of the main loop: close the record of the frame.

void OnPass(void*)
{
    Clock::time_point now = Clock::now();
    double cpu = CpuMs();
    Current.value[COL_CPU] = cpu - LastCpu;
    LastCpu = cpu;
    if (!HaveFirstPass) {
        HaveFirstPass = true;
        FirstPass = now;
    }
    if (Current.drawn && !HaveFirstDrawn) {
        HaveFirstDrawn = true;
        FirstDrawn = now;
    }
    Current.seconds = double(OfflineFramesPresented() - 1) / Fps;
    if (Memory) SampleMemory(Current.seconds);
    Current.value[COL_BOXES] = MeshesDrawn;
    Current.value[COL_SPRITES] = SpriteRequestsDrawn;
    double total = 0;
    for (int c = COL_STEPS; c < COL_TOTAL; ++c) total += Current.value[size_t(c)];
    Current.value[COL_TOTAL] = total;
    Frames.push_back(Current);
    Current = FrameRecord{};
    MeshesDrawn = SpriteRequestsDrawn = 0;
    EffectIndex = 0;
    if (double(OfflineFramesPresented()) / Fps >= Seconds) RequestWindowClose();
    Mark = Clock::now();
}

void Report(const char* title, double from, double to)
{
    std::vector<const FrameRecord*> set;
    for (const FrameRecord& f : Frames)
        if (f.drawn && f.seconds >= from && f.seconds < to) set.push_back(&f);
    std::printf("\n%s: %zu drawn frames, show time %.1f-%.1f s\n", title, set.size(), from, to);
    if (set.empty()) return;
    std::printf("  %-42s %9s %9s %9s\n", "stage", "median", "p95", "max");
    for (int c = 0; c < COL_COUNT; ++c) {
        if (c == COL_READBACK && !ReadBack) continue;
        std::vector<double> v;
        for (const FrameRecord* f : set) v.push_back(f->value[size_t(c)]);
        bool count = c == COL_BOXES || c == COL_SPRITES;
        std::printf("  %-42s %9.2f %9.2f %9.2f%s\n", ColumnNames[c], Percentile(v, 0.5), Percentile(v, 0.95),
                    *std::max_element(v.begin(), v.end()), count ? "" : " ms");
    }
}

long StrippedSize(const char* path)
{
    std::string out = "/tmp/bench_frame_stripped." + std::to_string(long(getpid()));
    std::string cmd = std::string("strip -o '") + out + "' '" + path + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return -1;
    struct stat st {};
    long size = stat(out.c_str(), &st) == 0 ? long(st.st_size) : -1;
    std::remove(out.c_str());
    return size;
}

void Goal(const char* what, double value, const char* unit, double goal, bool atMost)
{
    bool met = atMost ? value <= goal : value >= goal;
    std::printf("  %-44s %10.2f %-3s goal %s %.1f %s  %s\n", what, value, unit, atMost ? "<=" : ">=", goal, unit,
                met ? "met" : "NOT MET");
}

} // namespace

int main(int argc, char** argv)
{
    InitProcess();
    ProcessStart = Clock::now();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) Seconds = std::atof(argv[++i]);
        else if (a == "--stretch" && i + 2 < argc) {
            StretchFrom = std::atof(argv[++i]);
            StretchTo = std::atof(argv[++i]);
        } else if (a == "--readback") ReadBack = true;
        else if (a == "--pipelined") Pipelined = true;
        else if (a == "--memory") Memory = true;
        else if (a == "--still" && i + 1 < argc) Stills.push_back(std::atof(argv[++i]));
        else if (a == "--dir" && i + 1 < argc) StillDir = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: bench_frame [--seconds S] [--stretch FROM TO] [--readback] [--still T]... [--dir D] "
                         "[--pipelined] [--memory]\n");
            return 2;
        }
    }
    PreferHeadlessDisplay();
    PreferNoAudioDevice();
    setenv("LP_NUM_THREADS", "2", 0);

    AddPresentListener(OnPresent, nullptr);
    BeginOfflineRun(Fps, 1);
    AddPresentListener(AfterOfflinePresent, nullptr);
    // The virtual clock moved on to 1000 s: a fixed start makes every run (and the
    // effects' "time") the same, so stills of two builds can be compared.
    ClockAdvance(int64_t(1000) * 10000000 - ClockInterruptTime());
    AddOfflineFrameListener(OnFrame, nullptr);
    AddStageMarkListener(OnStage, nullptr);
    AddPassListener(OnPass, nullptr);
    Mark = Clock::now();
    int rc = RunIntro();
    RemovePassListener(OnPass, nullptr);
    RemoveStageMarkListener(OnStage, nullptr);
    RemoveOfflineFrameListener(OnFrame, nullptr);
    EndOfflineRun();
    RemovePresentListener(AfterOfflinePresent, nullptr);
    RemovePresentListener(OnPresent, nullptr);

    std::printf("bench_frame: the show offline at 1280x720, 60 frames/s virtual clock, LP_NUM_THREADS=%s, %s\n",
                getenv("LP_NUM_THREADS"), Pipelined ? "pipelined (GL waited for at the present only)"
                                                    : "GL waited for at every stage");
    Report("Whole run", 0, Seconds);
    Report("Greetings stretch", StretchFrom, StretchTo);

    std::vector<double> totals;
    for (const FrameRecord& f : Frames)
        if (f.drawn) totals.push_back(f.value[COL_TOTAL]);
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    long stripped = StrippedSize(VELUNAR_EXECUTABLE);
    std::printf("\nStart-up\n");
    std::printf("  process start -> display open               %10.2f ms\n", Ms(ProcessStart, DisplayOpened));
    std::printf("  display open -> first frame presented       %10.2f ms\n", Ms(DisplayOpened, FirstPass));
    if (HaveFirstDrawn)
        std::printf("  display open -> first drawn frame presented %10.2f ms (after the 2 s warm-up of virtual time)\n",
                    Ms(DisplayOpened, FirstDrawn));
    if (Memory) {
        std::printf("\nResident memory after the first frame\n%s", FirstFrameMemory.c_str());
        std::printf("\nResident memory rising (after a frame)\n%s", MemoryRises.c_str());
        std::printf("\nResident memory at its highest sample (after a frame)\n%s", PeakMemory.c_str());
        std::printf("\nResident memory at the end (show objects released)\n%s", MemoryBreakdown(Seconds).c_str());
    }
    std::printf("\nGoals\n");
    Goal("median frame (both passes)", Percentile(totals, 0.5), "ms", 16.7, true);
    Goal("95th-percentile frame", Percentile(totals, 0.95), "ms", 20.0, true);
    Goal("start-up (display open -> first frame)", Ms(DisplayOpened, FirstPass), "ms", 150, true);
    Goal("peak RSS", double(ru.ru_maxrss) / 1024.0, "MB", 150, true);
    Goal("stripped executable", double(stripped) / (1024.0 * 1024.0), "MB", 1.5, true);
    return rc;
}
