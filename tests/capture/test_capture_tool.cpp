// velunar-capture as a user runs it: each capture in a process of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/image_codec.h"

namespace fs = std::filesystem;

namespace {

// One run of the tool: the exit code and everything it printed. exitCode stays -1 when the pipe
// could not be opened or the process did not end with a normal exit.
struct ToolRun {
    int exitCode = -1;
    std::string messages;  // stdout and stderr
};

// The environment text goes before the tool's path, so assignments such as PATH=/nonexistent apply
// to that run alone. 2>&1 folds stderr into the same pipe, so messages holds both streams in the
// order the shell delivered them.
ToolRun Capture(const std::string& args, const std::string& environment = "")
{
    std::string command = environment + " " + VELUNAR_CAPTURE_TOOL + " " + args + " 2>&1";
    ToolRun r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.messages.append(buffer, n);
    int status = pclose(p);
    // pclose returns a wait status, not the exit code; a run ended by a signal reports -1 rather
    // than a code it never returned.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::vector<uint8_t> ReadAll(const fs::path& name)
{
    std::ifstream f(name, std::ios::binary);
    // A file that cannot be opened reads as an empty vector. The frame loop below relies on this
    // to notice a missing PNG.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The samples of a WAV file written by the tool (after its 44-byte header).
std::vector<uint8_t> WavData(const fs::path& name)
{
    std::vector<uint8_t> bytes = ReadAll(name);
    // Anything shorter than the header gives no samples rather than an iterator past the end.
    return bytes.size() >= 44 ? std::vector<uint8_t>(bytes.begin() + 44, bytes.end()) : std::vector<uint8_t>{};
}

class CaptureTool : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id in the name keeps concurrent test processes apart. The folder is made
        // once for the suite and removed with everything in it afterwards.
        Folder = fs::temp_directory_path() / ("velunar-capture-tool-" + std::to_string(getpid()));
        fs::create_directories(Folder);
    }
    static void TearDownTestSuite() { fs::remove_all(Folder); }
    static std::string In(const std::string& name) { return (Folder / name).string(); }
    static fs::path Folder;
};
fs::path CaptureTool::Folder;

} // namespace

// Two captures with the same options give the same frames and sound, byte for
// byte; a still is the frame of its music time; the sound alone equals the
// capture's sound, from the start and from a later point.
TEST_F(CaptureTool, SameOptionsSameFramesAndSound)
{
    // 3 s at 20 fps is 60 frames, hence frames 0..59 and the "60 frames" summary. The sound is 3 ×
    // 44100 stereo frames of two 16-bit samples, 4 bytes each.
    const std::string common = " --seconds 3 --fps 20 --seed 3";
    ToolRun a = Capture("--png " + In("a") + common);
    ToolRun b = Capture("--png " + In("b") + common);
    ASSERT_EQ(a.exitCode, 0) << a.messages;
    ASSERT_EQ(b.exitCode, 0) << b.messages;
    EXPECT_NE(a.messages.find("60 frames"), std::string::npos) << a.messages;  // the summary line
    for (int k = 0; k < 60; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", k);
        std::vector<uint8_t> fa = ReadAll(Folder / "a" / name), fb = ReadAll(Folder / "b" / name);
        ASSERT_FALSE(fa.empty()) << name;
        EXPECT_TRUE(fa == fb) << name << " differs";
    }
    std::vector<uint8_t> sound = WavData(Folder / "a" / "sound.wav");
    EXPECT_EQ(sound.size(), 3u * 44100 * 4);
    EXPECT_TRUE(sound == WavData(Folder / "b" / "sound.wav"));

    // Frames of the warm-up are black; the show is drawn after two seconds.
    Picture early, late;
    // At 20 fps, frame 20 is 1.0 s, still in the warm-up, and frame 50 is 2.5 s, when the show is
    // drawn.
    std::vector<uint8_t> earlyBytes = ReadAll(Folder / "a" / "frame-000020.png");
    ASSERT_TRUE(DecodePicture(earlyBytes.data(), earlyBytes.size(), &early));
    std::vector<uint8_t> lateBytes = ReadAll(Folder / "a" / "frame-000050.png");
    ASSERT_TRUE(DecodePicture(lateBytes.data(), lateBytes.size(), &late));
    EXPECT_EQ(early.width, 1280u);
    EXPECT_EQ(early.height, 720u);
    size_t lit = 0;
    // Summing the ORed channels makes any lit pixel push the total above zero. The late frame
    // instead counts lit pixels and needs more than a tenth of all pixels.
    for (size_t i = 0; i < early.bgra.size(); i += 4) lit += early.bgra[i] | early.bgra[i + 1] | early.bgra[i + 2];
    EXPECT_EQ(lit, 0u);
    lit = 0;
    for (size_t i = 0; i < late.bgra.size(); i += 4) lit += (late.bgra[i] | late.bgra[i + 1] | late.bgra[i + 2]) != 0;
    EXPECT_GT(lit, late.bgra.size() / 4 / 10);

    // Stills at 2.5 s and 1.0 s fall on frames 50 and 20 at 20 fps, so their PNGs must match those
    // frames byte for byte. A still's name carries its time with three decimals.
    ToolRun stills = Capture("--still 2.5,1 --fps 20 --seed 3 --dir " + In("stills"));
    ASSERT_EQ(stills.exitCode, 0) << stills.messages;
    EXPECT_TRUE(ReadAll(Folder / "stills" / "still-002.500.png") == lateBytes);
    EXPECT_TRUE(ReadAll(Folder / "stills" / "still-001.000.png") == earlyBytes);

    ToolRun whole = Capture("--wav " + In("alone.wav") + " --seconds 10 --fps 20");
    ASSERT_EQ(whole.exitCode, 0) << whole.messages;
    std::vector<uint8_t> alone = WavData(Folder / "alone.wav");
    ASSERT_EQ(alone.size(), 10u * 44100 * 4);
    // Only the first 3 s of the 10 s sound-only run are compared, since std::equal walks the
    // capture's shorter sound.
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), alone.begin()));
    ToolRun part = Capture("--wav " + In("part.wav") + " --from 1.5 --seconds 1 --fps 20");
    ASSERT_EQ(part.exitCode, 0) << part.messages;
    // --from 1.5 --seconds 1 covers stereo frames 1.5 × 44100 = 66150 up to 2.5 × 44100 = 110250,
    // at 4 bytes each.
    std::vector<uint8_t> slice(sound.begin() + 66150 * 4, sound.begin() + 110250 * 4);
    EXPECT_TRUE(WavData(Folder / "part.wav") == slice);
}

TEST_F(CaptureTool, VideoWithSoundThroughFfmpeg)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    ToolRun r = Capture("--out " + In("show.mp4") + " --from 2 --seconds 1 --fps 10");
    ASSERT_EQ(r.exitCode, 0) << r.messages;
    std::vector<uint8_t> mp4 = ReadAll(Folder / "show.mp4");
    ASSERT_GT(mp4.size(), 1000u);
    // Bytes 4..8 of an MP4 hold the type of its first box, "ftyp".
    EXPECT_EQ(std::string(mp4.begin() + 4, mp4.begin() + 8), "ftyp");
    // The temporary video and sound are gone.
    for (const auto& entry : fs::directory_iterator(Folder))
        EXPECT_EQ(entry.path().filename().string().find(".show.mp4"), std::string::npos) << entry.path();
    if (std::system("command -v ffprobe >/dev/null 2>&1") == 0) {
        // With nk=1 and p=0, ffprobe prints each stream's values joined by '|'. The two finds look
        // for the video's and the audio's fields in that form. At most 511 bytes of its output are
        // read.
        std::string probe = "ffprobe -v error -show_entries stream=codec_name,width,height,pix_fmt,sample_rate "
                            "-of compact=p=0:nk=1 " + In("show.mp4");
        FILE* p = popen(probe.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char text[512] = {};
        size_t n = std::fread(text, 1, sizeof text - 1, p);
        pclose(p);
        std::string streams(text, n);
        EXPECT_NE(streams.find("h264|1280|720|yuv420p"), std::string::npos) << streams;
        EXPECT_NE(streams.find("aac|44100"), std::string::npos) << streams;
    }
}

// Problems found before drawing: exit code 2 and a message that says what to do.
TEST_F(CaptureTool, RefusesWhatItCannotWrite)
{
    // Each case is the arguments, environment assignments put before the command, and text the
    // message must contain. Every one must exit with code 2.
    struct Case {
        std::string args, environment;
        const char* mentions;
    } cases[] = {
        {"--fps 0 --wav x.wav", "", "--fps"},
        {"--bogus", "", "unknown option"},
        {"", "", "nothing to write"},
        {"--out " + In("v.mp4"), "PATH=/nonexistent", "apt-get install ffmpeg"},
        {"--out /nonexistent-folder/v.mp4", "", "cannot write"},
        {"--wav /nonexistent-folder/a.wav", "", "cannot write"},
        {"--wav " + Folder.string(), "", "it is a folder"},
        {"--png /proc/velunar-frames", "", "cannot make the folder"},
    };
    for (const Case& c : cases) {
        ToolRun r = Capture(c.args, c.environment);
        EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.messages;
        EXPECT_NE(r.messages.find(c.mentions), std::string::npos) << c.args << "\n" << r.messages;
    }
    // The refused video runs left no file behind.
    EXPECT_FALSE(fs::exists(Folder / "v.mp4"));
    // --help is not a refusal: it exits 0 and its text lists --still.
    ToolRun help = Capture("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.messages.find("--still"), std::string::npos);
}
