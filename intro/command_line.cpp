#include "intro/command_line.h"

#ifndef VELUNAR_VERSION
#define VELUNAR_VERSION "1.0"
#endif

namespace {

const char* const Usage =
    "usage: velunar [--window | --fullscreen]\n"
    "Velunar DOve2013 Intro. Without an option it asks whether to run full screen.\n"
    "  --window       a borderless 1280x720 window centred on the screen, without asking\n"
    "  --fullscreen   full screen at 1280x720, without asking (a window when the screen has no such mode)\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "Escape or closing the window ends the show.\n";

} // namespace

IntroCommand ReadIntroCommand(int argc, const char* const* argv, IntroDisplay* display, std::string* text)
{
    *display = INTRO_DISPLAY_ASK;
    text->clear();
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            *text = Usage;
            return INTRO_COMMAND_DONE;
        }
        if (a == "--version") {
            *text = "velunar " VELUNAR_VERSION "\n";
            return INTRO_COMMAND_DONE;
        }
        IntroDisplay chosen = a == "--window" ? INTRO_DISPLAY_WINDOW
                            : a == "--fullscreen" ? INTRO_DISPLAY_FULLSCREEN : INTRO_DISPLAY_ASK;
        if (chosen == INTRO_DISPLAY_ASK) {
            *text = "velunar: unknown option '" + a + "'\n" + Usage;
            return INTRO_COMMAND_BAD;
        }
        if (*display != INTRO_DISPLAY_ASK && *display != chosen) {
            *text = "velunar: give only one of --window and --fullscreen\n";
            return INTRO_COMMAND_BAD;
        }
        *display = chosen;
    }
    return INTRO_COMMAND_RUN;
}
