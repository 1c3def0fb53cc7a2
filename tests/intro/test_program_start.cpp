// The intro run as a user runs it, where it cannot show anything: it says why
// and ends at once instead of running unseen.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

struct ProgramRun {
    int exitCode = -1;
    double seconds = 0;
    std::string messages; // stdout and stderr
};

// Runs the intro with none of the user's display settings, plus `environment`;
// a run that does not end within 20 s is stopped (exit 124).
ProgramRun RunIntroProgram(const std::string& environment)
{
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER "
                          "-u MESA_GL_VERSION_OVERRIDE SDL_AUDIODRIVER=dummy " +
                          environment + " timeout 20 " VELUNAR_INTRO_PROGRAM " 2>&1";
    ProgramRun r;
    auto start = std::chrono::steady_clock::now();
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.messages.append(buffer, n);
    int status = pclose(p);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace

TEST(ProgramStart, WithoutAUsableDisplayItSaysWhyAndEnds)
{
    struct {
        const char* environment;
        const char* reason; // part of the one line on stderr
    } cases[] = {
        {"SDL_VIDEODRIVER=bogus", "cannot open the display: SDL video driver 'bogus'"},
        // No screen at all: the invisible drivers are not taken unasked.
        {"", "cannot open the display: no screen found"},
        {"SDL_VIDEODRIVER=offscreen MESA_GL_VERSION_OVERRIDE=3.0",
         "OpenGL 3.3 core profile needed, the driver offers 3.0"},
    };
    for (auto c : cases) {
        ProgramRun r = RunIntroProgram(c.environment);
        EXPECT_EQ(r.exitCode, 1) << c.environment << "\n" << r.messages;
        EXPECT_NE(r.messages.find(c.reason), std::string::npos) << c.environment << "\n" << r.messages;
        // Start-up and the refusal take well under a second; the bound leaves room for a busy machine.
        EXPECT_LT(r.seconds, 5.0) << c.environment;
        EXPECT_EQ(r.messages.find("XDG_RUNTIME_DIR"), std::string::npos) << r.messages;
    }
}
