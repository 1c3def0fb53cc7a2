// The intro run as a user runs it, where it cannot show anything: it says why
// and ends at once instead of running unseen.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Starts `argv` with `environment` added ("NAME" alone removes NAME); its pid, or -1. `output` (when not null)
// receives the reading end of a pipe from its file `outputFd`.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int* output = nullptr,
            int outputFd = 1)
{
    int fds[2] = {-1, -1};
    if (output && pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        if (output) {
            dup2(fds[1], outputFd);
            close(fds[0]);
            close(fds[1]);
        }
        for (const std::string& e : environment)
            e.find('=') == std::string::npos ? unsetenv(e.c_str()) : putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (output) {
        close(fds[1]);
        *output = fds[0];
    }
    return pid;
}

// The child processes of `pid` named `name`.
// 1 while `pid` runs (a zombie has ended).
bool Running(pid_t pid);

// The running children of `pid`. At the display question the only one is the
// box: SDL shows it from a child, zenity, or, when the X server has core fonts,
// a fork of the program drawing the box itself.
std::vector<pid_t> RunningChildren(pid_t pid)
{
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream children(task.path() / "children");
        for (pid_t c; children >> c;)
            if (Running(c)) found.push_back(c);
    }
    return found;
}

// 1 while `pid` runs (a zombie has ended).
bool Running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// What comes from `fd` until it ends, `seconds` have passed or (`firstLine`) a whole line has come.
std::string ReadMessages(int fd, double seconds, bool firstLine)
{
    std::string messages;
    char buffer[4096];
    pollfd wait{fd, POLLIN, 0};
    for (Clock::time_point t = Clock::now(); SecondsSince(t) < seconds;) {
        if (firstLine && messages.find('\n') != std::string::npos) break;
        if (poll(&wait, 1, 100) <= 0) continue;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        messages.append(buffer, size_t(n));
    }
    return messages;
}

// 1 once the X server of display number `number` takes a connection on its local socket.
bool DisplayAccepts(int number)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", number);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    bool accepted = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (s >= 0) close(s);
    return accepted;
}

// An X server of 1024x600 for the test's programs (`display` empty when it could not start). The server
// writes its display number in more than one write and ends when a write fails, so the pipe stays open
// for as long as it runs and the number is read up to its newline.
struct VirtualScreen {
    pid_t server = -1;
    int numberPipe = -1;
    std::string display; // "DISPLAY=:n"
    VirtualScreen()
    {
        server = Start({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x600x24", "-nolisten", "tcp"}, {}, &numberPipe);
        if (server <= 0) return;
        std::string line = ReadMessages(numberPipe, 30.0, true);
        if (line.find('\n') == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[0]))) return;
        int number = std::atoi(line.c_str());
        for (Clock::time_point t = Clock::now(); SecondsSince(t) < 30 && Running(server);) {
            if (DisplayAccepts(number)) {
                display = "DISPLAY=:" + std::to_string(number);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~VirtualScreen()
    {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        if (numberPipe >= 0) close(numberPipe);
    }
};

// Starts the intro with `option` on `screen` and no sound device; its stderr goes to *errors.
pid_t StartIntroOn(const VirtualScreen& screen, const char* option, int* errors)
{
    return Start({VELUNAR_INTRO_PROGRAM, option}, {screen.display, "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER="}, errors, 2);
}

bool OnPath(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null").c_str()) == 0;
}

struct ProgramRun {
    int exitCode = -1;
    double seconds = 0;
    std::string messages; // stderr
};

// Runs the intro with none of the user's display settings, plus `environment`;
// a run that does not end within 20 s is stopped (exit code -1).
ProgramRun RunIntroProgram(std::vector<std::string> environment)
{
    environment.insert(environment.begin(), {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER",
                                             "MESA_GL_VERSION_OVERRIDE", "SDL_AUDIODRIVER=dummy"});
    ProgramRun r;
    Clock::time_point start = Clock::now();
    int errors = -1;
    pid_t pid = Start({VELUNAR_INTRO_PROGRAM}, environment, &errors, 2);
    if (pid <= 0) return r;
    r.messages = ReadMessages(errors, 20.0, false);
    close(errors);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    r.seconds = SecondsSince(start);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace

TEST(ProgramStart, WithoutAUsableDisplayItSaysWhyAndEnds)
{
    struct {
        std::vector<std::string> environment;
        const char* reason; // part of the one line on stderr
    } cases[] = {
        {{"SDL_VIDEODRIVER=bogus"}, "cannot open the display: SDL video driver 'bogus'"},
        // No screen at all: the invisible drivers are not taken unasked, nor for an empty name.
        {{}, "cannot open the display: no screen found"},
        {{"SDL_VIDEODRIVER="}, "cannot open the display: no screen found"},
        {{"SDL_VIDEODRIVER=offscreen", "MESA_GL_VERSION_OVERRIDE=3.0"},
         "OpenGL 3.3 core profile needed, the driver offers 3.0"},
    };
    for (const auto& c : cases) {
        ProgramRun r = RunIntroProgram(c.environment);
        std::string name = c.environment.empty() ? "no display" : c.environment.back();
        EXPECT_GT(r.exitCode, 0) << name << "\n" << r.messages; // an exit of its own, not a signal
        EXPECT_NE(r.messages.find(c.reason), std::string::npos) << name << "\n" << r.messages;
        // Start-up and the refusal take well under a second; the bound leaves room for a busy machine.
        EXPECT_LT(r.seconds, 5.0) << name;
        EXPECT_EQ(r.messages.find("XDG_RUNTIME_DIR"), std::string::npos) << r.messages;
        // Without a display the question is not asked: its box's helper says nothing either.
        EXPECT_EQ(r.messages.find("Gtk"), std::string::npos) << r.messages;
    }
}

// SIGINT and SIGTERM at the full-screen question end the program as shells expect
// and take the box (a child process showing it) with them.
TEST(ProgramStart, InterruptAtTheQuestionEndsTheBoxToo)
{
    if (!OnPath("Xvfb") || !OnPath("zenity")) GTEST_SKIP() << "needs Xvfb and zenity (tools/setup-debian.sh)";
    VirtualScreen screen;
    ASSERT_FALSE(screen.display.empty()) << "Xvfb did not start";
    std::string display = screen.display;

    struct {
        int signal, exitCode;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (auto c : cases) {
        pid_t intro = Start({VELUNAR_INTRO_PROGRAM}, {display, "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER="});
        ASSERT_GT(intro, 0);
        std::vector<pid_t> box;
        for (Clock::time_point t = Clock::now(); box.empty() && SecondsSince(t) < 30;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            box = RunningChildren(intro);
        }
        ASSERT_FALSE(box.empty()) << "no question box came up";
        kill(intro, c.signal);
        Clock::time_point sent = Clock::now();
        int status = 0;
        while (waitpid(intro, &status, WNOHANG) == 0 && SecondsSince(sent) < 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        double seconds = SecondsSince(sent);
        EXPECT_LT(seconds, 2.0) << "signal " << c.signal; // a fraction of that on a quiet machine
        // As a shell reports it: the exit code, or 128 + the signal that ended it.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        EXPECT_EQ(code, c.exitCode) << "signal " << c.signal;
        while (Running(box[0]) && SecondsSince(sent) < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(Running(box[0])) << "the box outlived the program";
        if (Running(box[0])) kill(box[0], SIGKILL);
        if (SecondsSince(sent) >= 10) {
            kill(intro, SIGKILL);
            waitpid(intro, &status, 0);
        }
    }
}

// Full screen on a screen without a 1280x720 mode at 60 Hz (Xvfb's modes read
// 0 Hz): one line says the show goes to a window instead.
TEST(ProgramStart, FullScreenWithoutTheModeSaysSoAndShowsAWindow)
{
    if (!OnPath("Xvfb")) GTEST_SKIP() << "needs Xvfb (tools/setup-debian.sh)";
    VirtualScreen screen;
    ASSERT_FALSE(screen.display.empty()) << "Xvfb did not start";
    int errors = -1;
    pid_t intro = StartIntroOn(screen, "--fullscreen", &errors);
    ASSERT_GT(intro, 0);
    const std::string line =
        "full screen needs a 1280x720 mode at 60 Hz, this screen has none: showing the intro in a window";
    // The first line, or whatever came within 30 s (a silent fallback says nothing).
    std::string messages = ReadMessages(errors, 30.0, true);
    kill(intro, SIGKILL);
    waitpid(intro, nullptr, 0);
    close(errors);
    EXPECT_EQ(messages, "velunar: " + line + "\n");
}

// What a command prints on stdout, whole.
std::string CommandOutput(const std::string& command)
{
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
        pclose(p);
    }
    return text;
}

// CPU time (user + system clock ticks, all threads) `pid` takes over `seconds`.
long long CpuTicksOver(pid_t pid, double seconds)
{
    auto ticks = [&] {
        std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(f)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long long sum = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i >= 14) sum += std::atoll(field.c_str());
        return sum;
    };
    long long start = ticks();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return ticks() - start;
}

// On a desktop the window is named by its class (the desktop entry's
// StartupWMClass) and has its icon; while it is hidden nothing is drawn (the CPU time falls to a
// fraction); destroyed by another program (xdotool windowclose) it is closed like
// by its close button: exit 0, no X error.
TEST(ProgramStart, WindowClassHiddenAndOutsideDestroy)
{
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("xprop")) GTEST_SKIP() << "needs Xvfb, xdotool and xprop";
    VirtualScreen screen;
    ASSERT_FALSE(screen.display.empty()) << "Xvfb did not start";
    int errors = -1;
    pid_t intro = StartIntroOn(screen, "--window", &errors);
    ASSERT_GT(intro, 0);
    const std::string on = screen.display.substr(8) + " ";  // ":n "
    std::string window;
    // A loaded machine (sanitizers, tests beside it) may take long to show it; an intro
    // that has ended will not.
    for (Clock::time_point t = Clock::now(); window.empty() && SecondsSince(t) < 60 && Running(intro);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::istringstream(CommandOutput("DISPLAY=" + on + "xdotool search --class '^velunar$' 2>/dev/null")) >> window;
    }
    if (window.empty()) {
        const bool running = Running(intro);
        kill(intro, SIGKILL);
        waitpid(intro, nullptr, 0);
        const std::string said = ReadMessages(errors, 5.0, false);
        close(errors);
        FAIL() << "no window of class velunar came up (the intro " << (running ? "still ran" : "had ended")
               << "); it said:\n" << said;
    }
    EXPECT_NE(CommandOutput("DISPLAY=" + on + "xprop -id " + window + " WM_CLASS").find("\"velunar\", \"velunar\""),
              std::string::npos);
    // The icon, set once the display is open.
    std::string icon;
    for (Clock::time_point t = Clock::now(); icon.find("Icon (256 x 256)") == std::string::npos && SecondsSince(t) < 20;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        icon = CommandOutput("DISPLAY=" + on + "xprop -id " + window + " -len 8 _NET_WM_ICON");
    }
    EXPECT_NE(icon.find("Icon (256 x 256)"), std::string::npos) << icon;
    long long shown = CpuTicksOver(intro, 2.0);
    std::system(("DISPLAY=" + on + "xdotool windowunmap --sync " + window).c_str());
    long long hidden = CpuTicksOver(intro, 2.0);
    EXPECT_LT(hidden * 3, shown) << "CPU ticks in 2 s: " << shown << " shown, " << hidden << " hidden";
    std::system(("DISPLAY=" + on + "xdotool windowclose " + window).c_str());
    std::string messages = ReadMessages(errors, 20.0, false);  // until the program has ended
    close(errors);
    int status = 0;
    if (waitpid(intro, &status, WNOHANG) == 0) {
        kill(intro, SIGKILL);
        waitpid(intro, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << messages;
    EXPECT_EQ(messages.find("X Error"), std::string::npos) << messages;
}
