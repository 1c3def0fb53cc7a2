/*
 * Turns command-line results and output failures into one message form on stderr and an exit code:
 * 0 after help or version, ToolRefused before any work, ToolFailed once work has started.
 */
#include "tools/common/tool_command.h"

#include <cerrno>
#include <cstdio>

#include "tools/common/interrupt.h"
#include "tools/common/output.h"

int ReadToolCommand(CLI::App* app, int argc, char** argv)
{
    std::string text;
    switch (ReadCommandLine(app, argc, argv, &text)) {
    case COMMAND_DONE:
        std::fputs(text.c_str(), stdout);
        return 0;
    case COMMAND_BAD:
        std::fputs(CommandRefusal(app->get_name(), text).c_str(), stderr);
        return ToolRefused;
    default:
        return -1;
    }
}

void AddForceOption(CLI::App* app, bool* force)
{
    app->add_flag("-y,--force", *force, "replace existing output files (else they are refused)");
}

void SayProblem(const std::string& message) { std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str()); }

int RefuseCommand(const std::string& message)
{
    SayProblem(message);
    return ToolRefused;
}

int RefuseOutput(const std::string& reason)
{
    SayProblem("cannot write " + reason);
    return ToolRefused;
}

// Temporary files are removed before the message, so "no file was changed" already holds when it
// is printed. An interrupt then ends the process as its signal would.
int FailOutput(const std::string& reason)
{
    DiscardOutputs();
    SayProblem("cannot write " + reason + "; no file was changed");
    if (int signal = InterruptSignal()) EndForSignal(signal);
    return ToolFailed;
}

int FailRun(const std::string& message)
{
    SayProblem(message);
    return ToolFailed;
}
