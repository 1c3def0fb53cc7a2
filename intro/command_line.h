// The intro's command line: the display choice given beforehand, --help, --version.
#pragma once
#include <string>

#include "intro/intro.h"

enum IntroCommand { INTRO_COMMAND_RUN = 0, INTRO_COMMAND_DONE, INTRO_COMMAND_BAD };

// Reads argv[1..]. RUN with *display set; DONE with the text to print on stdout
// (help, version) in *text; BAD with a message for stderr in *text.
IntroCommand ReadIntroCommand(int argc, const char* const* argv, IntroDisplay* display, std::string* text);
