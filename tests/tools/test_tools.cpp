// The command-line tools as a user runs them: bad input, sizes, full disks,
// reused folders and interrupts. Each tool runs in a process of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.h"
#include "intro/intro.h"
#include "platform/image_codec.h"
#include "tools/common/numbers.h"
#include "velunar_version.h"

namespace fs = std::filesystem;

namespace {

struct Tool {
    pid_t pid = -1;
    std::string log;  // stdout and stderr go here
};

// Starts `args` with `environment` (NAME=value entries added to ours); `fileLimit`
// > 0 limits the size of the files it writes (bytes), as a nearly full disk does;
// `folder`: its working folder.
Tool Start(const std::vector<std::string>& args, const std::vector<std::string>& environment = {},
           long fileLimit = 0, const std::string& folder = "")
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
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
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

Ended RunTool(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}, long fileLimit = 0,
              const std::string& folder = "")
{
    Tool t = Start(args, environment, fileLimit, folder);
    return Wait(&t, 60.0);
}

std::string ReadText(const fs::path& name)
{
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Hidden files in `folder` (the tools' temporary files are), by name.
std::vector<std::string> HiddenFiles(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string()[0] == '.') names.push_back(it->path().filename().string());
    return names;
}

// The size of the largest file in `folder` whose name starts with `prefix`; -1 when none.
long long LargestStartingWith(const fs::path& folder, const std::string& prefix)
{
    long long size = -1;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(prefix, 0) == 0)
            size = std::max(size, (long long)fs::file_size(it->path(), ec));
    return size;
}

bool HaveProgram(const char* name) { return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0; }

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
        {{VELUNAR_TUNEC_PROGRAM, VELUNAR_SCORE, dir}, 2, {"cannot write '" + dir + "'", "Is a directory"}},
        {{VELUNAR_SCRAMBLE_PROGRAM, dir, In("o.bin"), "1"}, 1, {"'" + dir + "'", "Is a directory"}},
        {{VELUNAR_SCRAMBLE_PROGRAM, In("plain.fx"), In("o.bin"), "abc"}, 2, {"EFFECT", "abc"}},
        {{VELUNAR_STILLDIFF_PROGRAM, In("before"), In("after")}, 2, {"sub.png'", "Is a directory"}},
        {{VELUNAR_STILLDIFF_PROGRAM, In("none"), In("after")}, 2, {"none'", "No such file"}},
        {{VELUNAR_STILLDIFF_PROGRAM, In("before"), In("after"), "--tolerance", "abc"}, 2, {"--tolerance", "abc"}},
        {{VELUNAR_STILLDIFF_PROGRAM, In("before"), In("after"), "--tolerance"}, 2, {"--tolerance", "--help"}},
        {{VELUNAR_SOUNDCHECK_PROGRAM, dir}, 1, {"'" + dir + "'", "Is a directory"}},
        {{VELUNAR_SOUNDCHECK_PROGRAM, In("plain.fx"), "--from", "10abc"}, 2, {"--from", "10abc"}},
        {{VELUNAR_SOAK_PROGRAM, "--minutes"}, 2, {"--minutes needs a value"}},
        {{VELUNAR_SOAK_PROGRAM, "--minutes", "10abc"}, 2, {"10abc"}},
        {{VELUNAR_SOAK_PROGRAM, "--fps", "0"}, 2, {"--fps"}},
        {{VELUNAR_SOAK_PROGRAM, "--bogus"}, 2, {"unknown option '--bogus'"}},
        {{VELUNAR_CAPTURE_PROGRAM, "--wav", In("long.wav"), "--seconds", "30000"}, 2, {"4 GiB"}},
        {{VELUNAR_CAPTURE_PROGRAM, "--wav", In("x.wav"), "--seconds", "10abc"}, 2, {"10abc"}},
        {{VELUNAR_CAPTURE_PROGRAM, "--wav", In("x.wav"), "--seconds", "99999"}, 2, {"at most 86400", "99999"}},
        {{VELUNAR_CAPTURE_PROGRAM, "--wav", In("x.wav"), "--seed", "-1"}, 2, {"from 0 to", "'-1'"}},
        {{VELUNAR_SOUNDCHECK_PROGRAM, In("x.wav"), "--bogus"}, 2, {"unknown option '--bogus'"}},
        {{VELUNAR_SOUNDCHECK_PROGRAM, In("x.wav"), "--from"}, 2, {"--from needs a value"}},
        {{VELUNAR_SOUNDMATCH_PROGRAM, In("x.wav"), In("y.wav"), "--require", "200"}, 2, {"--require", "200"}},
        {{VELUNAR_SOUNDMATCH_PROGRAM, In("none.wav"), In("y.wav")}, 1, {"none.wav", "No such file"}},
        {{VELUNAR_TUNE2WAV_PROGRAM, VELUNAR_SCORE, "/dev/full", "1"}, 1, {"'/dev/full': No space left on device"}},
        {{VELUNAR_PROGRAM, "--bogus"}, 2, {"unknown option '--bogus'"}},
        {{VELUNAR_PROGRAM, "--window", "--fullscreen"}, 2, {"only one"}},
    };
    // The user's files the runs read, and what they hold.
    const std::vector<fs::path> theirs = {Folder / "mapped.score", Folder / "plain.fx", VELUNAR_SCORE};
    std::vector<std::string> held;
    for (const fs::path& f : theirs) held.push_back(ReadText(f));
    for (const Case& c : cases) {
        Ended e = RunTool(c.args);
        std::string what = c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "") + "\n" + e.messages;
        EXPECT_EQ(e.code, c.code) << what;
        for (const std::string& m : c.mentions) EXPECT_TRUE(Mentions(e.messages, m)) << "'" << m << "' in " << what;
    }
    // Nothing of the user's is removed or changed: the files and folders are there, as they were.
    for (size_t i = 0; i < theirs.size(); ++i) {
        EXPECT_TRUE(fs::is_regular_file(theirs[i])) << theirs[i];
        EXPECT_EQ(ReadText(theirs[i]), held[i]) << theirs[i];
    }
    for (const char* folder : {"before/sub.png", "after", "map"}) EXPECT_TRUE(fs::is_directory(Folder / folder)) << folder;
    // Nothing was left of the runs that failed.
    for (const char* name : {"x.wav", "x.tune", "o.bin", "long.wav"}) EXPECT_FALSE(fs::exists(Folder / name)) << name;
}

// A music time given twice makes one still, written whole under its time's name, with
// its list of letters at rest beside it (none yet at 1 s: the comment line alone).
TEST_F(Tools, CaptureWritesOneStillPerTime)
{
    Ended e = RunTool({VELUNAR_CAPTURE_PROGRAM, "--still", "1,1", "--fps", "10", "--dir", In("twice")});
    EXPECT_EQ(e.code, 0) << e.messages;
    EXPECT_TRUE(Mentions(e.messages, "1 still in")) << e.messages;
    std::vector<std::string> names;
    for (const fs::directory_entry& f : fs::directory_iterator(Folder / "twice"))
        names.push_back(f.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"still-001.000.letters", "still-001.000.png"}));
    EXPECT_EQ(ReadText(Folder / "twice" / "still-001.000.letters"),
              "# glyph, its font cell's left and top, screen x and y, height in percent\n");
    std::string bytes = ReadText(Folder / "twice" / "still-001.000.png");
    Picture still;
    EXPECT_TRUE(DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &still));
    EXPECT_EQ(still.width, 1280u);
    EXPECT_EQ(still.height, 720u);
}

// Every tool answers --help and --version (exit 0, on stdout), names an unknown
// option (exit 2), and refuses an input that would make an empty output.
TEST_F(Tools, EveryToolSpeaksTheSameLanguage)
{
    const std::string version = VELUNAR_VERSION_TEXT;
    for (const char* tool : {VELUNAR_PROGRAM, VELUNAR_CAPTURE_PROGRAM, VELUNAR_SOAK_PROGRAM, VELUNAR_TUNEC_PROGRAM,
                             VELUNAR_TUNE2WAV_PROGRAM, VELUNAR_SCRAMBLE_PROGRAM, VELUNAR_STILLDIFF_PROGRAM,
                             VELUNAR_STILLFIGURES_PROGRAM, VELUNAR_SOUNDCHECK_PROGRAM,
                             VELUNAR_SOUNDMATCH_PROGRAM}) {
        const std::string name = fs::path(tool).filename().string();
        Ended help = RunTool({tool, "--help"});
        EXPECT_EQ(help.code, 0) << name << "\n" << help.messages;
        EXPECT_TRUE(Mentions(help.messages, "--version") && Mentions(help.messages, name)) << help.messages;
        Ended shortHelp = RunTool({tool, "-h"});
        EXPECT_EQ(shortHelp.code, 0) << name;
        EXPECT_EQ(shortHelp.messages, help.messages) << name;
        Ended said = RunTool({tool, "--version"});
        EXPECT_EQ(said.code, 0) << name;
        EXPECT_EQ(said.messages, name + " " + version + "\n");
        Ended bogus = RunTool({tool, "--bogus", In("b.out")});
        EXPECT_EQ(bogus.code, 2) << name << "\n" << bogus.messages;
        EXPECT_TRUE(Mentions(bogus.messages, name + ": unknown option '--bogus'")) << bogus.messages;
        EXPECT_FALSE(fs::exists(Folder / "b.out")) << name;
    }
    // Each tool's own options are in its help.
    for (auto [tool, options] : {std::pair{VELUNAR_PROGRAM, "--fullscreen --window"},
                                 std::pair{VELUNAR_SOAK_PROGRAM, "--minutes --fps"}}) {
        Ended help = RunTool({tool, "--help"});
        std::istringstream words(options);
        for (std::string o; words >> o;) EXPECT_TRUE(Mentions(help.messages, o)) << o << " in\n" << help.messages;
    }
    Write("empty", "");
    Write("silent.score", "ticks 96\nchannel 0\nend\n");
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    } cases[] = {
        {{VELUNAR_TUNEC_PROGRAM, In("empty"), In("e.tune")}, "no notes"},
        {{VELUNAR_TUNEC_PROGRAM, In("silent.score"), In("e.tune")}, "no notes"},
        {{VELUNAR_TUNE2WAV_PROGRAM, In("empty"), In("e.wav")}, "no notes"},
        {{VELUNAR_TUNE2WAV_PROGRAM, In("silent.score"), In("e.wav"), "5"}, "no notes"},
        {{VELUNAR_SCRAMBLE_PROGRAM, In("empty"), In("e.bin"), "1"}, "is empty"},
    };
    for (const Case& c : cases) {
        Ended e = RunTool(c.args);
        EXPECT_EQ(e.code, 1) << c.args[0] << "\n" << e.messages;
        EXPECT_TRUE(Mentions(e.messages, c.mentions)) << e.messages;
        EXPECT_FALSE(fs::exists(c.args[2])) << c.args[2];
    }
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

// SIGINT or SIGTERM ends a run within a second, as the signal would (130, 143),
// with the earlier file of its output as it was, none of its temporary files left
// and no child still running: drawing PNG frames, writing the sound alone,
// blocked on an encoder that stopped reading, a tune rendered to a WAV file.
TEST_F(Tools, InterruptedRunsEndCleanly)
{
    struct Case {
        std::vector<std::string> args;
        int signal;
        std::string output;   // the file that holds the earlier text
        fs::path folder;      // where its temporary files go
        std::string writing;  // the temporary file that shows it writes
        bool stopEncoder;
    } cases[] = {
        {{VELUNAR_CAPTURE_PROGRAM, "--png", In("frames"), "--seconds", "60", "--fps", "10", "--force"}, SIGINT,
         In("frames/frame-000000.png"), Folder / "frames", ".frame-000001.png.", false},
        {{VELUNAR_CAPTURE_PROGRAM, "--wav", In("long.wav"), "--seconds", "20000", "-y"}, SIGTERM, In("long.wav"), Folder,
         ".long.wav.", false},
        {{VELUNAR_CAPTURE_PROGRAM, "--out", In("v.mp4"), "--seconds", "60", "--fps", "10", "--force"}, SIGINT,
         In("v.mp4"), Folder, "", true},
        {{VELUNAR_TUNE2WAV_PROGRAM, "--force", VELUNAR_SCORE, In("tune.wav"), "20000"}, SIGTERM, In("tune.wav"), Folder,
         ".tune.wav.", false},
    };
    for (const Case& c : cases) {
        if (c.stopEncoder && !HaveProgram("ffmpeg")) continue;
        fs::create_directories(c.folder);
        Write(fs::relative(c.output, Folder).string(), "earlier");
        Tool t = Start(c.args);
        // Wait until it writes: a temporary file under way, or the encoder running.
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
                return LargestStartingWith(c.folder, c.writing) > 0;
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
        EXPECT_EQ(ReadText(c.output), "earlier") << c.output;
        EXPECT_EQ(HiddenFiles(c.folder), std::vector<std::string>{}) << c.args[1];
        for (pid_t child : children) EXPECT_FALSE(Running(child)) << "child " << child << " of " << c.args[1];
    }
}

// An output that is the input (the same name, or a symlink to it) is refused
// before anything is written, --force or not; the input stays as it was.
TEST_F(Tools, AnInputIsNeverAnOutput)
{
    Write("same.score", ReadText(VELUNAR_SCORE));
    Write("e.fx", "float4 main() : COLOR { return 0; }\n");
    fs::remove(Folder / "link.tune");
    fs::create_symlink(Folder / "same.score", Folder / "link.tune");
    struct Case {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{VELUNAR_TUNEC_PROGRAM, In("same.score"), In("same.score")}, In("same.score")},
        {{VELUNAR_TUNEC_PROGRAM, "--force", In("same.score"), In("link.tune")}, In("same.score")},
        {{VELUNAR_TUNE2WAV_PROGRAM, In("same.score"), In("same.score"), "1"}, In("same.score")},
        {{VELUNAR_TUNE2WAV_PROGRAM, "-y", In("same.score"), In("link.tune"), "1"}, In("same.score")},
        {{VELUNAR_SCRAMBLE_PROGRAM, In("e.fx"), In("e.fx"), "1"}, In("e.fx")},
        {{VELUNAR_SCRAMBLE_PROGRAM, "--force", In("e.fx"), In("e.fx"), "1"}, In("e.fx")},
    };
    for (const Case& c : cases) {
        std::string before = ReadText(c.input);
        Ended e = RunTool(c.args);
        EXPECT_EQ(e.code, 2) << c.args[0] << " " << c.args[1] << "\n" << e.messages;
        EXPECT_TRUE(Mentions(e.messages, "also an input")) << e.messages;
        EXPECT_EQ(ReadText(c.input), before) << c.args[0];
    }
    EXPECT_TRUE(fs::is_symlink(Folder / "link.tune"));
    EXPECT_EQ(HiddenFiles(Folder), std::vector<std::string>{});
}

// An existing output is refused up front without --force / -y (the file stays as
// it was; exit code 2, as every output refused before a run) and replaced with it,
// by every tool and for every kind of output.
TEST_F(Tools, ExistingOutputsAreReplacedOnlyWhenAsked)
{
    Write("e.fx", "float4 main() : COLOR { return 0; }\n");
    fs::create_directories(Folder / "stills");
    fs::create_directories(Folder / "pngs");
    struct Case {
        std::vector<std::string> args;  // the --force / -y comes last
        std::string output;
    } cases[] = {
        {{VELUNAR_TUNEC_PROGRAM, VELUNAR_SCORE, In("old.tune"), "--force"}, "old.tune"},
        {{VELUNAR_SCRAMBLE_PROGRAM, In("e.fx"), In("old.bin"), "1", "-y"}, "old.bin"},
        {{VELUNAR_TUNE2WAV_PROGRAM, VELUNAR_SCORE, In("old.wav"), "0.5", "--force"}, "old.wav"},
        {{VELUNAR_CAPTURE_PROGRAM, "--wav", In("old2.wav"), "--seconds", "0.5", "--force"}, "old2.wav"},
        {{VELUNAR_CAPTURE_PROGRAM, "--wav", In("w.wav"), "--seconds", "0.5", "--log", In("old.log"), "-y"}, "old.log"},
        {{VELUNAR_CAPTURE_PROGRAM, "--still", "1", "--fps", "10", "--dir", In("stills"), "--force"},
         "stills/still-001.000.png"},
        {{VELUNAR_CAPTURE_PROGRAM, "--png", In("pngs"), "--seconds", "0.1", "--fps", "10", "--force"},
         "pngs/frame-000000.png"},
    };
    for (const Case& c : cases) {
        Write(c.output, "earlier");
        fs::remove(Folder / "w.wav");
        std::vector<std::string> refused(c.args.begin(), c.args.end() - 1);
        Ended e = RunTool(refused);
        EXPECT_EQ(e.code, 2) << c.output << "\n" << e.messages;
        EXPECT_TRUE(Mentions(e.messages, "--force") || Mentions(e.messages, "earlier capture")) << e.messages;
        EXPECT_EQ(ReadText(Folder / c.output), "earlier") << c.output;
        if (c.output == "pngs/frame-000000.png") Write("pngs/frame-000099.png", "an older frame");
        e = RunTool(c.args);
        EXPECT_EQ(e.code, 0) << c.output << "\n" << e.messages;
        std::string now = ReadText(Folder / c.output);
        EXPECT_TRUE(now.size() > 7 && now != "earlier") << c.output;
    }
    // The earlier capture in the folder is replaced whole.
    EXPECT_FALSE(fs::exists(Folder / "pngs" / "frame-000099.png"));
    EXPECT_TRUE(fs::exists(Folder / "pngs" / "sound.wav"));
    for (const fs::path& folder : {Folder, Folder / "stills", Folder / "pngs"})
        EXPECT_EQ(HiddenFiles(folder), std::vector<std::string>{}) << folder;
}

// --log never names an output (it would be written over it), and --wav writes
// its log too: one line per frame of sound.
TEST_F(Tools, CaptureLogIsAFileOfItsOwn)
{
    fs::remove(Folder / "log-link");
    fs::create_symlink(Folder / "logged.wav", Folder / "log-link");
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{VELUNAR_CAPTURE_PROGRAM, "--wav", In("logged.wav"), "--log", In("logged.wav")}},
        {{VELUNAR_CAPTURE_PROGRAM, "--wav", In("logged.wav"), "--log", In("log-link")}},
        {{VELUNAR_CAPTURE_PROGRAM, "--still", "1", "--dir", In("logstills"), "--log", In("logstills/still-001.000.png")}},
        {{VELUNAR_CAPTURE_PROGRAM, "--png", In("logpngs"), "--seconds", "1", "--log", In("logpngs/sound.wav")}},
    };
    for (const Case& c : cases) {
        Ended e = RunTool(c.args);
        EXPECT_EQ(e.code, 2) << c.args.back() << "\n" << e.messages;
        EXPECT_TRUE(Mentions(e.messages, "would be written over the output")) << e.messages;
    }
    EXPECT_FALSE(fs::exists(Folder / "logged.wav"));
    EXPECT_FALSE(fs::exists(Folder / "logpngs"));
    Ended e = RunTool({VELUNAR_CAPTURE_PROGRAM, "--wav", In("b.wav"), "--seconds", "0.5", "--fps", "10", "--log", In("b.log")});
    ASSERT_EQ(e.code, 0) << e.messages;
    std::istringstream log(ReadText(Folder / "b.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);  // a header and 5 frames
    EXPECT_EQ(lines[1].rfind("0 0.000000 ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[5].rfind("4 0.400000 ", 0), 0u) << lines[5];
}

// An encoder that ends well but writes nothing, or something that is no video of
// the length asked, is a failure: nothing is put in place.
TEST_F(Tools, CaptureChecksWhatTheEncoderWrote)
{
    fs::create_directories(Folder / "fake");
    struct Case {
        const char* name;
        std::string script;
        const char* mentions;
        bool needsProbe;
    } cases[] = {
        {"nothing.mp4", "cat >/dev/null\nexit 0\n", "without writing", false},
        {"stub.mp4", "cat >/dev/null\nfor a; do last=$a; done\nprintf 'not a video' > \"${last#file:}\"\nexit 0\n",
         "does not hold", true},
    };
    for (const Case& c : cases) {
        if (c.needsProbe && !HaveProgram("ffprobe")) continue;
        fs::path fake = Folder / "fake" / "ffmpeg";
        Write("fake/ffmpeg", "#!/bin/sh\n" + c.script);
        fs::permissions(fake, fs::perms::owner_all);
        Ended e = RunTool({VELUNAR_CAPTURE_PROGRAM, "--out", In(c.name), "--seconds", "0.2", "--fps", "10"},
                          {"PATH=" + (Folder / "fake").string() + ":" + std::getenv("PATH")});
        EXPECT_EQ(e.code, 1) << c.name << "\n" << e.messages;
        EXPECT_TRUE(Mentions(e.messages, c.mentions)) << e.messages;
        EXPECT_FALSE(fs::exists(Folder / c.name)) << c.name;
    }
    EXPECT_EQ(HiddenFiles(Folder), std::vector<std::string>{});
}

// Any name the file system takes is a video name, also one ffmpeg would read as
// an option or a protocol; and two captures to the same file at once both leave
// a whole video (the second replacing the first) and none of their temporary files.
TEST_F(Tools, CaptureVideoNamesAndConcurrentRuns)
{
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    for (const char* name : {"-x.mp4", "pipe:x.mp4", "file:y.mp4"}) {
        Ended e = RunTool({VELUNAR_CAPTURE_PROGRAM, "--out", name, "--seconds", "0.1", "--fps", "10"}, {}, 0,
                          Folder.string());
        EXPECT_EQ(e.code, 0) << name << "\n" << e.messages;
        EXPECT_EQ(ReadText(Folder / name).substr(4, 4), "ftyp") << name;
    }
    Tool a = Start({VELUNAR_CAPTURE_PROGRAM, "--out", In("twice.mp4"), "--seconds", "0.5", "--fps", "10", "--force"});
    Tool b = Start({VELUNAR_CAPTURE_PROGRAM, "--out", In("twice.mp4"), "--seconds", "0.5", "--fps", "10", "--force"});
    Ended ea = Wait(&a), eb = Wait(&b);
    EXPECT_EQ(ea.code, 0) << ea.messages;
    EXPECT_EQ(eb.code, 0) << eb.messages;
    EXPECT_EQ(ReadText(Folder / "twice.mp4").substr(4, 4), "ftyp");
    EXPECT_EQ(HiddenFiles(Folder), std::vector<std::string>{});
}

// Inputs are read up to a limit that fits their kind, checked while reading (a
// device has no size): an endless input is refused at once, not read until the
// memory runs out.
TEST_F(Tools, EndlessInputsAreRefused)
{
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{VELUNAR_TUNEC_PROGRAM, "/dev/zero", In("z.tune")}, "larger than 4 MiB"},
        {{VELUNAR_TUNE2WAV_PROGRAM, "/dev/zero", In("z.wav"), "1"}, "larger than 64 MiB"},
        {{VELUNAR_SCRAMBLE_PROGRAM, "/dev/zero", In("z.bin"), "1"}, "larger than 4 MiB"},
        {{VELUNAR_SOUNDCHECK_PROGRAM, "/dev/zero"}, "not a RIFF WAVE file"},
    };
    for (const Case& c : cases) {
        Ended e = RunTool(c.args);
        EXPECT_EQ(e.code, 1) << c.args[0] << "\n" << e.messages;
        EXPECT_TRUE(Mentions(e.messages, c.mentions)) << e.messages;
        EXPECT_LT(e.seconds, 10.0) << c.args[0];
    }
}

// An interrupt ends a tool that waits for its input (a FIFO nobody writes to)
// at once, as the signal would.
TEST_F(Tools, InterruptWhileWaitingForInput)
{
    fs::create_directories(Folder / "fifo-stills");
    fs::create_directories(Folder / "no-stills");
    for (const char* name : {"in.fifo", "fifo-stills/a.png"}) {
        fs::remove(Folder / name);
        ASSERT_EQ(mkfifo(In(name).c_str(), 0644), 0) << name;
    }
    const std::string fifo = In("in.fifo");
    std::vector<std::string> cases[] = {
        {VELUNAR_TUNEC_PROGRAM, fifo, In("f.tune")},
        {VELUNAR_TUNE2WAV_PROGRAM, fifo, In("f.wav"), "1"},
        {VELUNAR_SCRAMBLE_PROGRAM, fifo, In("f.bin"), "1"},
        {VELUNAR_SOUNDCHECK_PROGRAM, fifo},
        {VELUNAR_STILLDIFF_PROGRAM, In("fifo-stills"), In("no-stills")},
    };
    for (const std::vector<std::string>& args : cases) {
        Tool t = Start(args);
        bool waiting = WaitFor([&] { return ReadText("/proc/" + std::to_string(t.pid) + "/wchan") == "wait_for_partner"; },
                               30.0);
        EXPECT_TRUE(waiting) << args[0];
        kill(t.pid, SIGINT);
        Ended e = Wait(&t, 10.0);
        EXPECT_EQ(e.code, 130) << args[0] << "\n" << e.messages;
        EXPECT_LT(e.seconds, 1.0) << args[0];
    }
    EXPECT_EQ(HiddenFiles(Folder), std::vector<std::string>{});
}

// velunar-stilldiff compares every channel, alpha too, and the stills of both
// folders: one that only AFTER has is missing from BEFORE.
TEST_F(Tools, StilldiffSeesAlphaAndBothFolders)
{
    auto save = [&](const std::string& name, uint8_t alpha) {
        Picture p;
        p.width = p.height = 2;
        p.hasAlpha = true;
        p.bgra.assign(16, 40);
        p.bgra[3] = alpha;
        std::vector<uint8_t> png;
        ASSERT_TRUE(EncodePng(p, true, &png));
        Write(name, std::string(png.begin(), png.end()));
    };
    for (const char* folder : {"sd-before", "sd-after", "sd-alpha", "sd-extra"}) fs::create_directories(Folder / folder);
    save("sd-before/a.png", 255);
    save("sd-after/a.png", 255);
    save("sd-alpha/a.png", 0);
    save("sd-extra/a.png", 255);
    save("sd-extra/b.png", 255);
    struct Case {
        const char* after;
        int code;
        const char* mentions;
    } cases[] = {
        {"sd-after", 0, "largest   0/255"},
        {"sd-alpha", 1, "largest 255/255"},
        {"sd-extra", 2, "sd-before/b.png'"},
    };
    for (const Case& c : cases) {
        Ended e = RunTool({VELUNAR_STILLDIFF_PROGRAM, In("sd-before"), In(c.after)});
        EXPECT_EQ(e.code, c.code) << c.after << "\n" << e.messages;
        EXPECT_TRUE(Mentions(e.messages, c.mentions)) << e.messages;
    }
}

// velunar-stillfigures counts the beard's pixels with a channel at full scale, red
// apart, tells how well the face reads at its place (1 with the face picture there as
// it is, its negative -1, a flat face 0), and refuses a still of another size than
// the display's. The stills are one colour inside the face picture's place and
// another outside it: a mask put anywhere else reads other figures.
TEST_F(Tools, StillfiguresCountsTheClippedBeard)
{
    Picture face;
    ASSERT_TRUE(DecodePng(AssetStart(AssetFace), size_t(AssetLength(AssetFace)), &face));
    auto onFace = [&](uint32_t x, uint32_t y) {
        return x >= uint32_t(FaceX) && x < FaceX + face.width && y >= uint32_t(FaceY) && y < FaceY + face.height;
    };
    struct Colour {
        uint8_t blue, green, red;
    };
    auto save = [&](const std::string& name, uint32_t width, Colour inside, Colour outside) {
        Picture p;
        p.width = width;
        p.height = 720;
        for (uint32_t y = 0; y < 720; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                Colour c = onFace(x, y) ? inside : outside;
                p.bgra.insert(p.bgra.end(), {c.blue, c.green, c.red, 255});
            }
        std::vector<uint8_t> png;
        ASSERT_TRUE(EncodePng(p, false, &png));
        Write(name, std::string(png.begin(), png.end()));
    };
    auto squeezed = [](const std::string& text) { // the figures' columns, one space apart
        std::string out;
        for (char ch : text)
            if (ch != ' ' || out.empty() || out.back() != ' ') out += ch;
        return out;
    };
    const Colour grey{250, 250, 250}, white{255, 255, 255}, red{40, 40, 255}, blue{255, 40, 40};
    const std::string faceArea = std::to_string(face.width * face.height);
    const std::string restArea = std::to_string(1280 * 720 - face.width * face.height);
    struct Case {
        const char* name;
        Colour inside, outside;
        std::string figures; // any channel at 255, red at 255, white pixels, face correlation
    } cases[] = {
        {"grey.png", grey, grey, " 0.0% 0.0% 0 0.00\n"},
        {"white-face.png", white, grey, " 100.0% 100.0% " + faceArea + " 0.00\n"},
        {"white-around.png", grey, white, " 0.0% 0.0% " + restArea + " 0.00\n"},
        {"red-face.png", red, blue, " 100.0% 100.0% 0 0.00\n"},
        {"blue-face.png", blue, red, " 100.0% 0.0% 0 0.00\n"},
    };
    for (const Case& c : cases) {
        save(c.name, 1280, c.inside, c.outside);
        Ended e = RunTool({VELUNAR_STILLFIGURES_PROGRAM, In(c.name)});
        EXPECT_EQ(e.code, 0) << c.name << "\n" << e.messages;
        EXPECT_TRUE(Mentions(squeezed(e.messages), c.figures)) << c.name << "\n" << e.messages;
    }
    // The face picture at its place on black, then its negative.
    for (int negative = 0; negative < 2; ++negative) {
        Picture still;
        still.width = 1280;
        still.height = 720;
        still.bgra.assign(size_t(1280) * 720 * 4, 0);
        for (uint32_t y = 0; y < face.height && FaceY + y < 720; ++y)
            for (uint32_t x = 0; x < face.width && FaceX + x < 1280; ++x)
                for (int k = 0; k < 4; ++k) {
                    const uint8_t v = face.bgra[(size_t(y) * face.width + x) * 4 + size_t(k)];
                    still.bgra[(size_t(FaceY + y) * 1280 + FaceX + x) * 4 + size_t(k)] = negative && k < 3 ? uint8_t(255 - v) : v;
                }
        std::vector<uint8_t> png;
        ASSERT_TRUE(EncodePng(still, false, &png));
        const std::string name = negative ? "negative.png" : "face.png";
        Write(name, std::string(png.begin(), png.end()));
        Ended e = RunTool({VELUNAR_STILLFIGURES_PROGRAM, In(name)});
        EXPECT_EQ(e.code, 0) << e.messages;
        EXPECT_TRUE(Mentions(e.messages, negative ? " -1.00\n" : " 1.00\n")) << e.messages;
    }
    save("narrow.png", 640, grey, grey);
    Ended e = RunTool({VELUNAR_STILLFIGURES_PROGRAM, In("grey.png"), In("narrow.png")});
    EXPECT_EQ(e.code, 2) << e.messages;
    EXPECT_TRUE(Mentions(e.messages, "not a 1280x720 PNG picture")) << e.messages;
    EXPECT_TRUE(Mentions(squeezed(e.messages), " 0.0% 0.0% 0 0.00\n")) << "the good still is measured\n" << e.messages;
}

// velunar-stillfigures reads the capture's list of letters at rest beside a still and
// measures each letter's fill (from the font picture's own cell, placed where the
// list says) against the two pixels round it. A font of one glyph: a white bar with a
// two-pixel outline of grey 30, drawn 1:1 on light grey: the ring is the outline,
// (1 + 0.05) / (0.0130 + 0.05) = 16.67. Listed three pixels off, the fill's core and
// ring take in outline, fill and grey; a flat still reads 1; a bad list is refused.
TEST_F(Tools, StillfiguresMeasuresLettersAgainstTheirRing)
{
    auto picture = [](uint32_t w, uint32_t h, uint8_t grey) {
        Picture p;
        p.width = w, p.height = h;
        p.bgra.assign(size_t(w) * h * 4, grey);
        for (size_t i = 3; i < p.bgra.size(); i += 4) p.bgra[i] = 255;
        return p;
    };
    auto paint = [](Picture* p, int x0, int y0, int x1, int y1, uint8_t grey) {  // x0..x1, y0..y1 inclusive
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                for (int k = 0; k < 3; ++k) p->bgra[(size_t(y) * p->width + size_t(x)) * 4 + size_t(k)] = grey;
    };
    auto save = [&](const std::string& name, const Picture& p) {
        std::vector<uint8_t> png;
        ASSERT_TRUE(EncodePng(p, false, &png));
        Write(name, std::string(png.begin(), png.end()));
    };
    // The glyph in cell 1 (left 21, top 0): outline x 5..15, y 8..41, fill x 7..13, y 10..39.
    Picture font = picture(209, 317, 0);
    paint(&font, 21 + 5, 8, 21 + 15, 41, 30);
    paint(&font, 21 + 7, 10, 21 + 13, 39, 255);
    save("font.png", font);
    Picture still = picture(1280, 720, 200);
    paint(&still, 100 + 5, 200 + 8, 100 + 15, 200 + 41, 30);
    paint(&still, 100 + 7, 200 + 10, 100 + 13, 200 + 39, 255);
    save("letter.png", still);
    save("shifted.png", still);
    save("flat.png", picture(1280, 720, 200));
    save("badlist.png", still);
    const std::string header = "# glyph, its font cell's left and top, screen x and y, height in percent\n";
    Write("letter.letters", header + "! 21 0 100 200 100.000\n");
    Write("shifted.letters", header + "! 21 0 103 200 100.000\n");
    Write("flat.letters", header + "! 21 0 100 200 100.000\n! 21 0 400 300 62.5\n");
    Write("badlist.letters", header + "! 21 0 100\n");
    Ended e = RunTool({VELUNAR_STILLFIGURES_PROGRAM, "--font", In("font.png"), "--each", In("letter.png"),
                       In("shifted.png"), In("flat.png")});
    EXPECT_EQ(e.code, 0) << e.messages;
    EXPECT_TRUE(Mentions(e.messages, "    ! at 100,200: 16.67\n")) << e.messages;
    EXPECT_TRUE(Mentions(e.messages, "letters 1: contrast median 16.67, lowest 16.67 (! at 100,200), under 3:1 0\n"))
        << e.messages;
    EXPECT_TRUE(Mentions(e.messages, "letters 1: contrast median 1.5")) << "shifted\n" << e.messages;
    EXPECT_TRUE(Mentions(e.messages, "letters 2: contrast median 1.00, lowest 1.00")) << "flat\n" << e.messages;
    e = RunTool({VELUNAR_STILLFIGURES_PROGRAM, "--font", In("font.png"), In("badlist.png")});
    EXPECT_EQ(e.code, 2) << e.messages;
    EXPECT_TRUE(Mentions(e.messages, "line 2 is not a letter")) << e.messages;
    e = RunTool({VELUNAR_STILLFIGURES_PROGRAM, "--font", In("letter.letters"), In("letter.png")});
    EXPECT_EQ(e.code, 2) << e.messages;
    EXPECT_TRUE(Mentions(e.messages, "does not decode")) << e.messages;
}
