// The command-line tools as a user runs them: bad input, sizes, full disks,
// reused folders and interrupts. Each tool runs in a process of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tools/common/numbers.h"

namespace fs = std::filesystem;

namespace {

struct Tool {
    pid_t pid = -1;
    std::string log;  // stdout and stderr go here
};

// Starts `args` with `environment` (NAME=value entries added to ours); `fileLimit`
// > 0 limits the size of the files it writes (bytes), as a nearly full disk does.
Tool Start(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
           long fileLimit = 0)
{
    static int count = 0;
    Tool t;
    t.log = (fs::temp_directory_path() / ("velunar-tools-log-" + std::to_string(getpid()) + "-" +
                                          std::to_string(count++))).string();
    t.pid = fork();
    if (t.pid == 0) {
        int fd = open(t.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
        if (fileLimit > 0) {
            rlimit limit{rlim_t(fileLimit), rlim_t(fileLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return t;
}

struct Ended {
    int code = -1;  // as a shell reports it: the exit code, or 128 + the signal; -2: hung, killed
    std::string messages;
    double seconds = 0.0;
};

// Waits for the tool to end; one still running after `limit` seconds is killed.
Ended Wait(Tool* t, double limit = 120.0)
{
    auto start = std::chrono::steady_clock::now();
    int status = 0;
    bool hung = false;
    while (waitpid(t->pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start > std::chrono::duration<double>(limit)) {
            kill(t->pid, SIGKILL);
            waitpid(t->pid, &status, 0);
            hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Ended e;
    e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    e.code = hung ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    std::ifstream f(t->log);
    e.messages.assign(std::istreambuf_iterator<char>(f), {});
    fs::remove(t->log);
    return e;
}

Ended RunTool(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}, long fileLimit = 0)
{
    Tool t = Start(args, environment, fileLimit);
    return Wait(&t, 60.0);
}

// Child processes of `pid` (its main thread's).
std::vector<pid_t> Children(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> list;
    for (pid_t c; f >> c;) list.push_back(c);
    return list;
}

// The program a process runs (its command name), empty when it is gone.
std::string CommandName(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}

bool Running(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), {});
    size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

bool WaitFor(const std::function<bool()>& ready, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// 1 when the standard input of `pid` is a pipe within a page of full: its writer waits.
bool InputPipeFull(pid_t pid)
{
    int fd = open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int held = 0;
    int capacity = fcntl(fd, F_GETPIPE_SZ);
    bool full = capacity > 0 && ioctl(fd, FIONREAD, &held) == 0 && held >= capacity - 4096;
    close(fd);
    return full;
}

bool Mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Tools : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Folder = fs::temp_directory_path() / ("velunar-tools-" + std::to_string(getpid()));
        fs::create_directories(Folder);
    }
    static void TearDownTestSuite() { fs::remove_all(Folder); }
    static std::string In(const std::string& name) { return (Folder / name).string(); }
    static void Write(const std::string& name, const std::string& text) { std::ofstream(In(name)) << text; }
    static fs::path Folder;
};
fs::path Tools::Folder;

} // namespace

TEST(ToolNumbers, OnlyWholeTextsAreNumbers)
{
    struct Case {
        const char* text;
        int number;  // ParseNumber's result
        double value;
        int whole;   // ParseWhole's result (limit 1000)
    } cases[] = {
        {"10", 1, 10.0, 1},      {"2.5", 1, 2.5, 0},   {"-3", 1, -3.0, 0},     {"1e3", 1, 1000.0, 0},
        {"1000", 1, 1000.0, 1},  {"1001", 1, 1001.0, 0}, {"10abc", 0, 0, 0},   {"abc", 0, 0, 0},
        {"", 0, 0, 0},           {" 5", 0, 0, 0},      {"5 ", 0, 0, 0},        {"nan", 0, 0, 0},
        {"inf", 0, 0, 0},        {"0x10", 0, 0, 0},    {"1e999", 0, 0, 0},     {"+7", 1, 7.0, 0},
        {"99999999999999999999999", 1, 1e23, 0},
    };
    for (const Case& c : cases) {
        double v = -1.0;
        uint64_t w = 77;
        EXPECT_EQ(ParseNumber(c.text, &v), c.number) << c.text;
        if (c.number) EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        else EXPECT_EQ(v, -1.0) << c.text;
        EXPECT_EQ(ParseWhole(c.text, 1000, &w), c.whole) << c.text;
        EXPECT_EQ(w, c.whole ? uint64_t(c.value) : 77u) << c.text;
    }
}

// Bad input, bad options and inputs that are folders: every tool names the file
// or option and the reason, and ends with 1 or 2 (never a crash, never 0).
TEST_F(Tools, BadInputIsNamedWithItsReason)
{
    fs::create_directories(Folder / "before" / "sub.png");
    fs::create_directories(Folder / "after");
    fs::create_directories(Folder / "map");
    Write("mapped.score", "ticks 96\npatchmap \"map\"\nchannel 0\n  C4/4\nend\n");
    Write("plain.fx", "float4 main() : COLOR { return 0; }\n");
    const std::string dir = Folder.string();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> mentions;
    } cases[] = {
        {{VELUNAR_TUNE2WAV_PROGRAM, dir, In("x.wav")}, 1, {"'" + dir + "'", "Is a directory"}},
        {{VELUNAR_TUNE2WAV_PROGRAM, In("none.tune"), In("x.wav")}, 1, {"none.tune", "No such file"}},
        {{VELUNAR_TUNE2WAV_PROGRAM, VELUNAR_SCORE, In("x.wav"), "10abc"}, 2, {"10abc"}},
        {{VELUNAR_TUNE2WAV_PROGRAM, VELUNAR_SCORE, In("x.wav"), "86399"}, 2, {"4 GiB"}},
        {{VELUNAR_TUNE2WAV_PROGRAM, In("mapped.score"), In("x.wav")}, 1, {"map'", "Is a directory"}},
        {{VELUNAR_TUNEC_PROGRAM, dir, In("x.tune")}, 1, {"'" + dir + "'", "Is a directory"}},
        {{VELUNAR_TUNEC_PROGRAM, In("mapped.score"), In("x.tune")}, 1, {"map'", "Is a directory"}},
        {{VELUNAR_TUNEC_PROGRAM, VELUNAR_SCORE, dir}, 1, {"'" + dir + "'", "Is a directory"}},
        {{VELUNAR_SCRAMBLE_PROGRAM, dir, In("o.bin"), "1"}, 1, {"'" + dir + "'", "Is a directory"}},
        {{VELUNAR_SCRAMBLE_PROGRAM, In("plain.fx"), In("o.bin"), "abc"}, 2, {"EFFECT", "abc"}},
        {{VELUNAR_STILLDIFF_PROGRAM, In("before"), In("after")}, 2, {"sub.png'", "Is a directory"}},
        {{VELUNAR_STILLDIFF_PROGRAM, In("none"), In("after")}, 2, {"none'", "No such file"}},
        {{VELUNAR_STILLDIFF_PROGRAM, In("before"), In("after"), "--tolerance", "abc"}, 2, {"--tolerance", "abc"}},
        {{VELUNAR_STILLDIFF_PROGRAM, In("before"), In("after"), "--tolerance"}, 2, {"usage"}},
        {{VELUNAR_SOUNDCHECK_PROGRAM, dir}, 1, {"'" + dir + "'", "Is a directory"}},
        {{VELUNAR_SOUNDCHECK_PROGRAM, In("plain.fx"), "--from", "10abc"}, 2, {"usage"}},
        {{VELUNAR_SOAK_PROGRAM, "--minutes"}, 2, {"--minutes needs a value"}},
        {{VELUNAR_SOAK_PROGRAM, "--minutes", "10abc"}, 2, {"10abc"}},
        {{VELUNAR_SOAK_PROGRAM, "--fps", "0"}, 2, {"--fps"}},
        {{VELUNAR_SOAK_PROGRAM, "--bogus"}, 2, {"unknown option '--bogus'"}},
        {{VELUNAR_SOAK_PROGRAM, "--help"}, 0, {"usage: velunar-soak"}},
        {{VELUNAR_SOAK_PROGRAM, "-h"}, 0, {"usage: velunar-soak"}},
        {{VELUNAR_CAPTURE_PROGRAM, "--wav", In("long.wav"), "--seconds", "30000"}, 2, {"4 GiB"}},
        {{VELUNAR_CAPTURE_PROGRAM, "--wav", In("x.wav"), "--seconds", "10abc"}, 2, {"10abc"}},
        {{VELUNAR_PROGRAM, "--bogus"}, 2, {"unknown option '--bogus'"}},
        {{VELUNAR_PROGRAM, "--window", "--fullscreen"}, 2, {"only one"}},
        {{VELUNAR_PROGRAM, "--help"}, 0, {"--fullscreen", "--window"}},
        {{VELUNAR_PROGRAM, "--version"}, 0, {"velunar 1."}},
    };
    for (const Case& c : cases) {
        Ended e = RunTool(c.args);
        std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "") + "\n" + e.messages;
        EXPECT_EQ(e.code, c.code) << what;
        for (const std::string& m : c.mentions) EXPECT_TRUE(Mentions(e.messages, m)) << "'" << m << "' in " << what;
    }
    // Nothing was left of the runs that failed.
    for (const char* name : {"x.wav", "x.tune", "o.bin", "long.wav"}) EXPECT_FALSE(fs::exists(Folder / name)) << name;
}

// Without a display the programs say so and end at once instead of running unseen.
TEST_F(Tools, NoDisplayEndsAtOnce)
{
    const std::vector<std::string> bogus = {"SDL_VIDEODRIVER=no-such-driver"};
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{VELUNAR_CAPTURE_PROGRAM, "--png", In("nodisplay"), "--seconds", "1"}},
        {{VELUNAR_SOAK_PROGRAM, "--minutes", "1"}},
        {{VELUNAR_PROGRAM, "--window"}},
    };
    for (const Case& c : cases) {
        Ended e = RunTool(c.args, bogus);
        EXPECT_EQ(e.code, 1) << c.args[0] << "\n" << e.messages;
        EXPECT_TRUE(Mentions(e.messages, "display could not be opened")) << c.args[0] << "\n" << e.messages;
        EXPECT_LT(e.seconds, 5.0) << c.args[0];
    }
    EXPECT_FALSE(fs::exists(Folder / "nodisplay"));
}

// A write that fails part way (here a file size limit, as on a full disk) leaves
// no file behind whose header says it is empty or short.
TEST_F(Tools, FailedWritesLeaveNoFile)
{
    struct Case {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{VELUNAR_CAPTURE_PROGRAM, "--wav", In("full.wav"), "--seconds", "30"}, In("full.wav")},
        {{VELUNAR_TUNE2WAV_PROGRAM, VELUNAR_SCORE, In("full2.wav"), "30"}, In("full2.wav")},
    };
    for (const Case& c : cases) {
        Ended e = RunTool(c.args, {}, 100000);
        EXPECT_EQ(e.code, 1) << c.args[0] << "\n" << e.messages;
        EXPECT_TRUE(Mentions(e.messages, c.output + "': File too large")) << e.messages;
        EXPECT_FALSE(fs::exists(c.output)) << c.output;
    }
}

// PNG frames into a folder that holds an earlier capture are refused, before
// anything is drawn; the older files stay as they were.
TEST_F(Tools, CaptureRefusesAFolderWithOlderFrames)
{
    fs::create_directories(Folder / "old");
    Write("old/frame-000007.png", "x");
    Ended e = RunTool({VELUNAR_CAPTURE_PROGRAM, "--png", In("old"), "--seconds", "1"});
    EXPECT_EQ(e.code, 2) << e.messages;
    EXPECT_TRUE(Mentions(e.messages, "earlier capture (frame-000007.png)")) << e.messages;
    EXPECT_EQ(fs::file_size(Folder / "old" / "frame-000007.png"), 1u);
    EXPECT_FALSE(fs::exists(Folder / "old" / "sound.wav"));
}

// SIGINT or SIGTERM ends a capture within a second, as the signal would (130,
// 143), with nothing it wrote left and no child still running: drawing PNG
// frames, writing the sound alone, and blocked on an encoder that stopped
// reading; and a tune rendered to a WAV file.
TEST_F(Tools, InterruptedRunsEndCleanly)
{
    bool ffmpeg = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
    struct Case {
        std::vector<std::string> args;
        int signal;
        std::string output;
        bool stopEncoder;
    } cases[] = {
        {{VELUNAR_CAPTURE_PROGRAM, "--png", In("frames"), "--seconds", "60", "--fps", "10"}, SIGINT, In("frames"), false},
        {{VELUNAR_CAPTURE_PROGRAM, "--wav", In("long.wav"), "--seconds", "20000"}, SIGTERM, In("long.wav"), false},
        {{VELUNAR_CAPTURE_PROGRAM, "--out", In("v.mp4"), "--seconds", "60", "--fps", "10"}, SIGINT, In("v.mp4"), true},
        {{VELUNAR_TUNE2WAV_PROGRAM, VELUNAR_SCORE, In("tune.wav"), "20000"}, SIGTERM, In("tune.wav"), false},
    };
    for (const Case& c : cases) {
        if (c.stopEncoder && !ffmpeg) continue;
        Tool t = Start(c.args);
        // Wait until it writes: the first frames, the sound, or the encoder running.
        std::vector<pid_t> children;
        bool writing = WaitFor(
            [&] {
                if (c.stopEncoder) {
                    // A child stopped between its fork and ffmpeg's start would hold the
                    // capture inside the spawn: wait until it runs ffmpeg.
                    children = Children(t.pid);
                    return !children.empty() && std::all_of(children.begin(), children.end(),
                                                             [](pid_t p) { return CommandName(p) == "ffmpeg"; });
                }
                std::error_code ec;
                if (fs::exists(Folder / "frames" / "frame-000001.png", ec)) return true;
                return fs::is_regular_file(c.output, ec) && fs::file_size(c.output, ec) > 100000;
            },
            60.0);
        EXPECT_TRUE(writing) << c.args[1];
        if (c.stopEncoder) {
            for (pid_t child : children) kill(child, SIGSTOP);
            // The capture blocks once the encoder's input pipe is full.
            EXPECT_TRUE(WaitFor([&] { return std::any_of(children.begin(), children.end(), InputPipeFull); }, 30.0))
                << "the encoder's input never filled";
        }
        kill(t.pid, c.signal);
        Ended e = Wait(&t, 10.0);
        EXPECT_EQ(e.code, 128 + c.signal) << c.args[1] << "\n" << e.messages;
        EXPECT_LT(e.seconds, 1.0) << c.args[1];
        EXPECT_TRUE(Mentions(e.messages, "interrupted")) << e.messages;
        EXPECT_FALSE(fs::exists(c.output)) << c.output;
        for (const auto& entry : fs::directory_iterator(Folder))
            EXPECT_FALSE(Mentions(entry.path().filename().string(), ".v.mp4")) << entry.path();
        for (pid_t child : children) EXPECT_FALSE(Running(child)) << "child " << child << " of " << c.args[1];
    }
}
