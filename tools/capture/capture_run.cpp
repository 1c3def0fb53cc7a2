#include "tools/capture/capture_run.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "engine/core/display.h"
#include "engine/music/tune_player.h"
#include "intro/greetings.h"
#include "intro/intro.h"
#include "intro/offline.h"
#include "intro/state.h"
#include "platform/d3d9.h"
#include "platform/window.h"
#include "tools/capture/ffmpeg_process.h"
#include "tools/capture/frame_writer.h"
#include "tools/common/files.h"
#include "tools/common/interrupt.h"
#include "tools/common/output.h"
#include "tools/common/wav_file.h"

namespace fs = std::filesystem;

namespace {

// A frame whose read-back is under way, and where it goes.
struct PendingFrame {
    int ticket = 0;
    uint32_t width = 0, height = 0;
    bool video = false;
    std::vector<std::string> pngFiles;
};

// Frames read back ahead of the one taken: the copy of a frame is done by the
// time it is taken, so the drawing never waits for it.
constexpr size_t ReadsAhead = 2;
// Frames waiting for the writer thread at most.
constexpr int WriterQueue = 3;

struct RunState {
    const CaptureOptions* options = nullptr;
    const CapturePlan* plan = nullptr;
    Progress* progress = nullptr;
    CaptureResult* result = nullptr;
    std::string ffmpeg;
    OutputFile videoFile;            // MP4: the encoded frames before the sound joins them
    FfmpegProcess video;
    WavFile wav;
    OutputFile logFile;
    FILE* log = nullptr;
    std::vector<size_t> stillOrder;  // indices into the still times, by frame
    size_t nextStill = 0;
    std::set<std::string> stillNames;  // each still file once, however often its time is given
    std::deque<PendingFrame> reads;    // frames read back, oldest first
    std::string madeFolder;            // the output folder, when this capture made it (PrepareCapture)
};

RunState Run;

std::string SystemError() { return std::strerror(errno); }

void Fail(const std::string& message)
{
    if (Run.result->error.empty()) Run.result->error = message;
}

// 1 when `name` can take an output (output.h: not an input, not an existing file
// unless --force) and its folder takes files: a temporary file is made and removed.
int CanWriteFile(const std::string& name, std::string* error)
{
    std::error_code ec;
    if (fs::is_directory(name, ec)) {
        *error = "cannot write '" + name + "': it is a folder";
        return 0;
    }
    std::string reason;
    OutputFile test;
    if (!CheckOutput(name, {}, &reason) || !BeginOutput(name, &test, &reason)) {
        *error = "cannot write " + reason;
        return 0;
    }
    AbandonOutput(&test);
    return 1;
}

int MakeFolder(const std::string& folder, std::string* error)
{
    std::error_code ec;
    Run.madeFolder.clear();
    if (fs::create_directories(folder, ec)) Run.madeFolder = folder;
    if (!fs::is_directory(folder)) {
        *error = "cannot make the folder '" + folder + "': " + (ec ? ec.message() : "it is a file");
        return 0;
    }
    return CanWriteFile((fs::path(folder) / "velunar-capture-test").string(), error);
}

// PNG frames are numbered from the first one written: older frames left in the
// folder would sit among the new ones unnoticed, so such a folder is refused.
int FolderIsFreeForFrames(const std::string& folder, std::string* error)
{
    std::error_code ec;
    std::string first;
    size_t count = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        bool frame = name.rfind("frame-", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
        if (!frame && name != "sound.wav") continue;
        if (first.empty() || name < first) first = name;
        ++count;
    }
    if (count == 0) return 1;
    *error = "the folder '" + folder + "' holds an earlier capture (" + first +
             (count > 1 ? " and " + std::to_string(count - 1) + " more" : std::string()) +
             "); remove those files or choose another folder";
    return 0;
}

int StartVideo(uint32_t width, uint32_t height)
{
    char size[32], rate[16];
    std::snprintf(size, sizeof size, "%ux%u", width, height);
    std::snprintf(rate, sizeof rate, "%d", Run.options->fps);
    // x264's ultrafast preset at CRF 18 takes about half the CPU time of veryfast
    // (which the drawing needs) for the same picture quality: SSIM and PSNR of the
    // luma against the frames given were as high (0.961 / 33.5 dB against 0.960 /
    // 33.3 dB on a grainy stretch of the show); the file is several times larger.
    // The colour halving filters bilinearly: a seventh less of ffmpeg's CPU time than
    // its bicubic default, for chroma no eye tells apart.
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-framerate", rate,
                                     "-i", "pipe:0", "-sws_flags", "bilinear",
                                     "-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p",
                                     "-f", "matroska", FfmpegFileArgument(Run.videoFile.temp)};
    if (!StartFfmpeg(Run.ffmpeg, args, true, &Run.video)) {
        Fail("cannot start " + Run.ffmpeg + ": " + SystemError());
        return 0;
    }
    return 1;
}

// Starts the read-back of the frame in the back buffer.
int StartFrameRead(Direct3DDevice9* device, PendingFrame* frame)
{
    Direct3DSurface9* back = nullptr;
    if (Failed(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return 0;
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    frame->width = desc.Width;
    frame->height = desc.Height;
    frame->ticket = StartSurfaceRead(back);
    back->Release();
    return frame->ticket != 0;
}

// Takes the oldest read-back and hands its frame to the writer thread. Video
// frames and PNG files both take B,G,R,A bytes, the order the display keeps.
void TakeOldestFrame()
{
    PendingFrame pending = std::move(Run.reads.front());
    Run.reads.pop_front();
    FrameJob job;
    job.width = pending.width;
    job.height = pending.height;
    if (!TakeSurfaceRead(pending.ticket, &job.pixels) ||
        job.pixels.size() != size_t(job.width) * job.height * 4) {
        Fail("cannot read the frame back from the display");
        return;
    }
    if (pending.video) {
        if (Run.video.pid < 0 && !StartVideo(job.width, job.height)) return;
        job.video = &Run.video;
    }
    job.pngFiles = std::move(pending.pngFiles);
    QueueFrame(std::move(job));
}

// Takes every read-back still under way (the end of the run, or an error).
void TakeAllFrames()
{
    while (!Run.reads.empty()) {
        if (Run.result->error.empty()) TakeOldestFrame();
        else {
            TakeSurfaceRead(Run.reads.front().ticket, nullptr);
            Run.reads.pop_front();
        }
    }
}

// Stops the writer thread and takes its figures and first error.
void FinishWriting()
{
    std::string error = FinishFrameWriter();
    if (!error.empty()) Fail(InterruptSignal() ? "interrupted" : error);
    Run.result->framesWritten = FramesWrittenByWriter();
}

// The letters at rest on this frame, one line each, as the measuring tools read them.
std::string PlacedLettersText()
{
    std::string text = "# glyph, its font cell's left and top, screen x and y, height in percent\n";
    ListReset(LetterList);
    while (Letter* l = ListNext<Letter>(LetterList)) {
        PlacedGlyph g;
        if (!PlacedGlyphOf(*l, &g)) continue;
        char line[96];
        std::snprintf(line, sizeof line, "%c %d %d %d %d %.3f\n", l->Glyph[0], g.sourceX, g.sourceY, g.x, g.y,
                      double(g.heightPercent));
        text += line;
    }
    return text;
}

void OnShowFrame(void*, Direct3DDevice9* device)
{
    const CaptureOptions& o = *Run.options;
    const CapturePlan& plan = *Run.plan;
    int64_t k = OfflineShowFrames() - 1;
    Run.result->framesDrawn = k + 1;
    if (Run.log)
        std::fprintf(Run.log, "%lld %.6f %d %d %d\n", (long long)k,
                     double(OfflineSoundBefore(k, o.fps)) / OfflineSampleRate, Frame.MusicPos, int(Frame.LogoState),
                     int(Frame.TextPhase));

    bool inRange = k >= plan.first && k < plan.end;
    bool still = Run.nextStill < Run.stillOrder.size() && plan.stillFrames[Run.stillOrder[Run.nextStill]] == k;
    if (inRange && Run.wav.open) {
        const std::vector<float>& sound = OfflineFrameSound();
        if (!WriteWavFrames(&Run.wav, sound.data(), int(sound.size() / 2)))
            Fail("cannot write " + WavFileError(Run.wav));
        Run.result->soundFrames = Run.wav.frames;
    }
    bool picture = (inRange && (o.mode == CAPTURE_MP4 || o.mode == CAPTURE_PNG)) || still;
    PendingFrame frame;
    frame.video = inRange && o.mode == CAPTURE_MP4;
    if (inRange && o.mode == CAPTURE_PNG) frame.pngFiles.push_back(FrameFileName(o.output, k));
    for (; still && Run.nextStill < Run.stillOrder.size(); ++Run.nextStill) {
        size_t i = Run.stillOrder[Run.nextStill];
        if (plan.stillFrames[i] != k) break;
        std::string name = StillFileName(o.output, o.stills[i]);
        if (!Run.stillNames.insert(name).second) continue;
        frame.pngFiles.push_back(name);
        std::string letters = PlacedLettersText(), error;
        if (!WriteWholeOutput(LettersFileName(o.output, o.stills[i]), letters.data(), letters.size(), &error))
            Fail("cannot write " + error);
    }
    if (picture && Run.result->error.empty()) {
        if (!StartFrameRead(device, &frame)) Fail("cannot read the frame back from the display");
        else Run.reads.push_back(std::move(frame));
    }
    while (Run.reads.size() > ReadsAhead && Run.result->error.empty()) TakeOldestFrame();
    std::string writeError = FrameWriterError();
    if (!writeError.empty()) Fail(InterruptSignal() ? "interrupted" : writeError);
    Run.result->framesWritten = FramesWrittenByWriter();
    UpdateProgress(Run.progress, k + 1);
    if (InterruptSignal()) Fail("interrupted");
    if (k + 1 >= plan.end || !Run.result->error.empty()) RequestWindowClose();
}

int SoundSink(int64_t frame, const float* samples, int frames, void*)
{
    if (Run.log)
        std::fprintf(Run.log, "%lld %.6f %d - -\n", (long long)frame,
                     double(OfflineSoundBefore(frame, Run.options->fps)) / OfflineSampleRate, GetMusicPosition());
    if (!WriteWavFrames(&Run.wav, samples, frames)) Fail("cannot write " + WavFileError(Run.wav));
    if (InterruptSignal()) Fail("interrupted");
    Run.result->framesDrawn = frame + 1;
    UpdateProgress(Run.progress, frame + 1);
    return Run.result->error.empty() ? 1 : 0;
}

int RunSoundOnly(const CaptureOptions& o, const CapturePlan& plan)
{
    if (!OpenWavFile(&Run.wav, o.output)) {
        Fail("cannot write " + WavFileError(Run.wav));
        return 0;
    }
    RenderOfflineSound(o.fps, plan.first, plan.end, SoundSink, nullptr);
    Run.result->soundFrames = Run.wav.frames;
    if (!Run.result->error.empty()) return 0;
    if (!CloseWavFile(&Run.wav)) Fail("cannot write " + WavFileError(Run.wav));
    return Run.result->error.empty() ? 1 : 0;
}

// A capture that did not finish changes no file: its temporary files go, and the
// folder too when it made it.
void RemoveUnfinishedCapture()
{
    StopFfmpeg(&Run.video);
    if (Run.log) std::fclose(Run.log);
    Run.log = nullptr;
    Run.logFile.fd = -1;  // closed with the stream
    AbandonWavFile(&Run.wav);
    DiscardOutputs();
    if (!Run.madeFolder.empty()) {
        std::error_code ec;
        fs::remove(Run.madeFolder, ec);  // only when empty
    }
}

// Its length in seconds as ffprobe reads it, or -1 when it cannot tell.
double ProbedSeconds(const std::string& ffprobe, const std::string& file)
{
    std::string text;
    if (ffprobe.empty() || RunFfmpeg(ffprobe, {"-v", "error", "-show_entries", "format=duration", "-of",
                                               "default=noprint_wrappers=1:nokey=1", FfmpegFileArgument(file)},
                                     &text) != 0)
        return -1.0;
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    return end != text.c_str() && seconds > 0.0 ? seconds : -1.0;
}

// The video joined with the sound into the output's temporary file, and checked:
// an encoder that ends well but writes nothing (or a stub) is not a success.
int FinishMp4(const CaptureOptions& o, const CapturePlan& plan)
{
    int encoded = Run.video.pid >= 0 ? FinishFfmpeg(&Run.video) : -1;
    if (!Run.result->error.empty()) return 0;
    if (encoded != 0) {
        Fail("ffmpeg failed to encode the frames (its messages are above)");
        return 0;
    }
    std::string error;
    OutputFile joined;
    if (!BeginOutput(o.output, &joined, &error) || !FinishOutput(&joined, &error)) {
        Fail("cannot write " + error);
        return 0;
    }
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                     "-i", FfmpegFileArgument(Run.videoFile.temp),
                                     "-i", FfmpegFileArgument(Run.wav.out.temp),
                                     "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k"};
    std::string ext = fs::path(o.output).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".mp4" || ext == ".mov") args.insert(args.end(), {"-movflags", "+faststart"});
    args.insert(args.end(), {"-f", ext == ".mkv" ? "matroska" : ext == ".mov" ? "mov" : "mp4"});
    args.push_back(FfmpegFileArgument(joined.temp));
    if (RunFfmpeg(Run.ffmpeg, args) != 0) {
        Fail(InterruptSignal() ? "interrupted"
                               : "ffmpeg failed to join the video and the sound into '" + o.output + "'");
        return 0;
    }
    std::error_code ec;
    uintmax_t size = fs::file_size(joined.temp, ec);
    if (ec || size == 0) {
        Fail("ffmpeg ended without writing '" + o.output + "'");
        return 0;
    }
    // ffprobe comes with ffmpeg: the one beside it, else the one on PATH.
    std::string ffprobe = (fs::path(Run.ffmpeg).parent_path() / "ffprobe").string();
    if (access(ffprobe.c_str(), X_OK) != 0) ffprobe = FindProgram("ffprobe");
    double expected = double(plan.end - plan.first) / o.fps, probed = ProbedSeconds(ffprobe, joined.temp);
    // The AAC sound may run a few milliseconds past the last frame.
    if (!ffprobe.empty() && !(std::fabs(probed - expected) <= 0.1 + 1.0 / o.fps)) {
        char text[200];
        std::snprintf(text, sizeof text, "ffmpeg wrote '%s', but it does not hold %.3f s of video (ffprobe: %s)",
                      o.output.c_str(), expected, probed < 0.0 ? "no length" : std::to_string(probed).c_str());
        Fail(text);
        return 0;
    }
    return 1;
}

// With --force, the frames of an earlier capture in the --png folder that this
// one did not replace go once it is in place.
void RemoveOlderFrames(const CaptureOptions& o, const CapturePlan& plan)
{
    std::error_code ec;
    std::vector<fs::path> older;
    for (fs::directory_iterator it(o.output, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind("frame-", 0) != 0 || name.size() != 16 || name.compare(12, 4, ".png") != 0) continue;
        int64_t k = std::atoll(name.c_str() + 6);
        if (k < plan.first || k >= plan.end) older.push_back(it->path());
    }
    for (const fs::path& p : older) fs::remove(p, ec);
}

// Draws the show and writes its frames, stills and sound.
void RunShow(const CaptureOptions& o, const CapturePlan& plan)
{
    CaptureResult* result = Run.result;
    for (size_t i = 0; i < plan.stillFrames.size(); ++i) Run.stillOrder.push_back(i);
    std::stable_sort(Run.stillOrder.begin(), Run.stillOrder.end(),
                     [&](size_t a, size_t b) { return plan.stillFrames[a] < plan.stillFrames[b]; });
    std::string soundFile, error;
    if (o.mode == CAPTURE_MP4) {
        // Temporary files beside the output, never put in place themselves.
        soundFile = o.output + ".sound.wav";
        if (!BeginOutput(o.output + ".video.mkv", &Run.videoFile, &error)) {
            Fail("cannot write " + error);
            return;
        }
        close(Run.videoFile.fd);  // ffmpeg writes it
        Run.videoFile.fd = -1;
    } else if (o.mode == CAPTURE_PNG) {
        soundFile = (fs::path(o.output) / "sound.wav").string();
    }
    if (!soundFile.empty() && !OpenWavFile(&Run.wav, soundFile)) {
        Fail("cannot write " + WavFileError(Run.wav));
        return;
    }

    StartFrameWriter(WriterQueue);
    BeginOfflineRun(o.fps, o.seed);
    AddOfflineFrameListener(OnShowFrame, nullptr);
    int noDisplay = RunIntro();
    RemoveOfflineFrameListener(OnShowFrame, nullptr);
    TakeAllFrames(); // before the display, and its read-backs, go
    FinishWriting();
    int fault = OfflineRunFault();
    // The intro leaves its objects to the end of the process; the tool releases them
    // itself so nothing is left behind (and leak checks see a clean exit).
    CloseMusic();
    CloseDisplay();
    EndOfflineRun();

    if (noDisplay) Fail("cannot capture without a display (its message is above)");
    if (fault) Fail("the intro presented a frame outside its main loop: frame numbers would be off");
    if (result->error.empty() && result->framesDrawn < plan.end) Fail("the show ended before the last frame");
    if (Run.wav.open && result->error.empty() && !CloseWavFile(&Run.wav)) Fail("cannot write " + WavFileError(Run.wav));
    if (o.mode == CAPTURE_MP4) FinishMp4(o, plan);
}

} // namespace

std::string FrameFileName(const std::string& folder, int64_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06lld.png", (long long)frame);
    return (fs::path(folder) / name).string();
}

std::string StillFileName(const std::string& folder, double seconds)
{
    char name[48];
    std::snprintf(name, sizeof name, "still-%07.3f.png", seconds);
    return (fs::path(folder) / name).string();
}

std::string LettersFileName(const std::string& folder, double seconds)
{
    std::string still = StillFileName(folder, seconds);
    return still.substr(0, still.size() - 4) + ".letters";
}

int PrepareCapture(const CaptureOptions& o, const CapturePlan& plan, std::string* ffmpeg, std::string* error)
{
    ffmpeg->clear();
    Run.madeFolder.clear();
    ReplaceOutputs(o.force);
    if (!o.log.empty()) {
        // The log is never one of the pictures or sounds written.
        std::vector<std::string> outputs;
        if (o.mode == CAPTURE_MP4 || o.mode == CAPTURE_WAV) outputs.push_back(o.output);
        if (o.mode == CAPTURE_PNG) {
            outputs.push_back((fs::path(o.output) / "sound.wav").string());
            for (int64_t k = plan.first; k < plan.end; ++k) outputs.push_back(FrameFileName(o.output, k));
        }
        for (double t : o.stills) {
            outputs.push_back(StillFileName(o.output, t));
            outputs.push_back(LettersFileName(o.output, t));
        }
        for (const std::string& name : outputs)
            if (SameFile(o.log, name)) {
                *error = "--log '" + o.log + "' would be written over the output '" + name + "': name another file";
                return 0;
            }
    }
    if (o.mode == CAPTURE_MP4) {
        *ffmpeg = FindFfmpeg();
        if (ffmpeg->empty()) {
            *error = "ffmpeg was not found on PATH; --out needs it. Install it (apt-get install ffmpeg), "
                     "or write PNG frames and the sound with --png DIR";
            return 0;
        }
        struct stat st {};
        if (stat(o.output.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            *error = "cannot write '" + o.output + "': --out needs a file (the video is moved into place when whole)";
            return 0;
        }
        if (!CanWriteFile(o.output, error)) return 0;
    } else if (o.mode == CAPTURE_WAV) {
        if (!CanWriteFile(o.output, error)) return 0;
    } else if (o.mode == CAPTURE_PNG || o.mode == CAPTURE_STILLS) {
        if (o.mode == CAPTURE_PNG && !o.force && !FolderIsFreeForFrames(o.output, error)) return 0;
        for (double t : o.stills) {
            std::string reason;
            if (!CheckOutput(StillFileName(o.output, t), {}, &reason) ||
                !CheckOutput(LettersFileName(o.output, t), {}, &reason)) {
                *error = "cannot write " + reason;
                return 0;
            }
        }
        if (!MakeFolder(o.output, error)) return 0;
    }
    if (!o.log.empty() && !CanWriteFile(o.log, error)) return 0;
    return 1;
}

int RunCapture(const CaptureOptions& o, const CapturePlan& plan, const std::string& ffmpeg, Progress* progress,
               CaptureResult* result)
{
    std::string made = std::move(Run.madeFolder); // the folder PrepareCapture made stays the run's
    Run = RunState{};
    Run.madeFolder = std::move(made);
    Run.options = &o;
    Run.plan = &plan;
    Run.progress = progress;
    Run.result = result;
    Run.ffmpeg = ffmpeg;
    *result = CaptureResult{};
    StartProgress(progress, plan.end);

    std::string error;
    if (!o.log.empty()) {
        if (!BeginOutput(o.log, &Run.logFile, &error) || !(Run.log = fdopen(Run.logFile.fd, "w"))) {
            Fail("cannot write " + (error.empty() ? "'" + o.log + "': " + SystemError() : error));
            RemoveUnfinishedCapture();
            return 0;
        }
        std::fprintf(Run.log, "# frame music_time_s music_pos_ms logo_state text_phase\n");
    }

    if (o.mode == CAPTURE_WAV) {
        RunSoundOnly(o, plan);
    } else {
        RunShow(o, plan);
    }
    if (Run.log && std::fclose(Run.log) != 0) Fail("cannot write '" + o.log + "': " + SystemError());
    Run.log = nullptr;
    Run.logFile.fd = -1;  // closed with the stream
    if (!o.log.empty() && result->error.empty() && !FinishOutput(&Run.logFile, &error)) Fail("cannot write " + error);
    // The sound of a video is only a step on the way.
    if (o.mode == CAPTURE_MP4) AbandonWavFile(&Run.wav);
    AbandonOutput(&Run.videoFile);
    if (InterruptSignal()) Fail("interrupted");
    if (result->error.empty() && !CommitOutputs(&error)) Fail("cannot write " + error);
    if (!result->error.empty()) {
        RemoveUnfinishedCapture();
        return 0;
    }
    if (o.mode == CAPTURE_PNG && o.force) RemoveOlderFrames(o, plan);
    return 1;
}
