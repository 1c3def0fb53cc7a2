// The command line of the program and of every tool, read by CLI11 one way:
// --help and --version print on stdout and end the program with 0; an unknown
// option, a missing or bad value, a missing argument end it with 2 and the reason
// on stderr. The intro's own options: --window, --fullscreen.
#pragma once
#include <string>

#include <CLI/CLI.hpp>

#include "intro/intro.h"

enum CommandResult { COMMAND_RUN = 0, COMMAND_DONE, COMMAND_BAD };

// The exit code of a command line that does not allow a run.
constexpr int CommandRefused = 2;

// Adds --help and --version (the project's version) to `app` and reads argv[1..]
// into it. RUN; DONE with the help or version text for stdout in *text; BAD with
// the reason in *text ("unknown option '--x'", "--fps: 1 required TEXT missing").
CommandResult ReadCommandLine(CLI::App* app, int argc, const char* const* argv, std::string* text);
// What a program says on stderr when its command line is refused: "name: reason"
// and where to look.
std::string CommandRefusal(const std::string& name, const std::string& reason);

// The intro's command line. RUN with *display set; DONE as above; BAD with the
// whole text for stderr.
CommandResult ReadIntroCommand(int argc, const char* const* argv, IntroDisplay* display, std::string* text);
