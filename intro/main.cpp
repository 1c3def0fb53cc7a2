// Velunar DOve2013 Intro.
#include <csignal>
#include <cstdio>
#include <string>

#include "engine/core/display.h"
#include "engine/music/tune_player.h"
#include "intro/command_line.h"
#include "intro/intro.h"
#include "platform/process.h"
#ifdef _WIN32
#include "platform/window.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// Ctrl+C and Ctrl+Break in the console the show was started from (the C
// runtime's SIGINT and SIGBREAK, raised on a thread of the console's): the show
// is asked to close as its window would be, and ends as on Escape.
void OnStopSignal(int signal)
{
    std::signal(signal, OnStopSignal); // the runtime resets the handler at every signal
    RequestWindowClose();
}

void WatchInterrupts()
{
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGBREAK, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}
#else

// SIGINT and SIGTERM: the display question's box may run in a child process of
// its own, which would stay on the screen after us. Our children get SIGTERM,
// then we end as the signal asks. Only async-signal-safe calls.
void OnStopSignal(int signal)
{
    char path[64] = "/proc/self/task/";
    char digits[16];
    int n = 0;
    for (pid_t p = getpid(); p > 0 && n < 15; p /= 10) digits[n++] = char('0' + p % 10);
    size_t at = 16;
    while (n > 0) path[at++] = digits[--n];
    const char* tail = "/children";
    for (int i = 0; tail[i]; ++i) path[at++] = tail[i];
    path[at] = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char list[512];
        ssize_t got = read(fd, list, sizeof list - 1);
        close(fd);
        pid_t child = 0;
        for (ssize_t i = 0; i <= got; ++i) {
            if (i < got && list[i] >= '0' && list[i] <= '9') {
                child = child * 10 + (list[i] - '0');
            } else {
                if (child > 0) kill(child, SIGTERM);
                child = 0;
            }
        }
    }
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void WatchInterrupts()
{
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    InitProcess();
    IntroDisplay display = INTRO_DISPLAY_ASK;
    std::string text;
    switch (ReadIntroCommand(argc, argv, &display, &text)) {
    case COMMAND_DONE:
        std::fputs(text.c_str(), stdout);
        return 0;
    case COMMAND_BAD:
        std::fputs(text.c_str(), stderr);
        return CommandRefused;
    default:
        break;
    }
    WatchInterrupts();
    int code = RunIntro(display);
    // The show leaves its objects to the end of the process: released here, so
    // a leak check at exit sees only what was really lost.
    CloseMusic();
    CloseDisplay();
    return code;
}
