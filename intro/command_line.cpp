/*
 * Reads the command line with CLI11 and sorts each outcome into run, done or refused.
 * ReadCommandLine adds the help and version flags, parses, and turns a parse error into a short
 * reason. ReadIntroCommand declares the intro's two display flags, refuses both together, and
 * wraps any refusal with CommandRefusal.
 */
#include "intro/command_line.h"

#include "velunar_version.h"

CommandResult ReadCommandLine(CLI::App* app, int argc, const char* const* argv, std::string* text)
{
    text->clear();
    // The version text is the app's name, a space and VelunarVersion.
    app->set_version_flag("--version", app->get_name() + " " + VelunarVersion, "the version");
    app->set_help_flag("-h,--help", "this text");
    try {
        // CLI11 reports help, version and every parse error by throwing, so the only normal return
        // is a run.
        app->parse(argc, argv);
        return COMMAND_RUN;
    } catch (const CLI::CallForHelp&) {
        *text = app->help();
        return COMMAND_DONE;
    } catch (const CLI::CallForVersion& e) {
        *text = std::string(e.what()) + "\n";
        return COMMAND_DONE;
    } catch (const CLI::ParseError& e) {
        // An unknown option is named first, whatever else is missing ("--bogus x" is
        // not a missing argument); then an argument too many; else CLI11's reason.
        *text = e.what();
        // remaining() holds the arguments the parser did not consume; the first one that starts
        // with '-' and has at least two characters is reported as the unknown option.
        std::vector<std::string> rest = app->remaining();
        for (const std::string& arg : rest)
            if (arg.size() > 1 && arg[0] == '-') {
                *text = "unknown option '" + arg + "'";
                return COMMAND_BAD;
            }
        // Only an ExtrasError with leftovers names the first extra argument; other errors keep
        // CLI11's text.
        if (dynamic_cast<const CLI::ExtrasError*>(&e) && !rest.empty()) *text = "unexpected argument '" + rest[0] + "'";
        // "--from: 1 required TEXT missing" in our words.
        size_t colon = text->find(": 1 required ");
        // The rewrite needs both an ArgumentMismatch and the ": 1 required ... missing" shape; for
        // example "--fps: 1 required TEXT missing" becomes "--fps needs a value".
        if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && colon != std::string::npos &&
            text->compare(text->size() - 8, 8, " missing") == 0)
            *text = text->substr(0, colon) + " needs a value";
        return COMMAND_BAD;
    }
}

std::string CommandRefusal(const std::string& name, const std::string& reason)
{
    return name + ": " + reason + "\nRun '" + name + " --help' for the options.\n";
}

CommandResult ReadIntroCommand(int argc, const char* const* argv, IntroDisplay* display, std::string* text)
{
    *display = INTRO_DISPLAY_ASK;
    CLI::App app("Velunar DOve2013 Intro. Without an option it asks whether to run full screen.", "velunar");
    app.footer("Escape or closing the window ends the show.");
    bool window = false, fullscreen = false;
    app.add_flag("--window", window, "a borderless 1280x720 window centred on the screen, without asking");
    app.add_flag("--fullscreen", fullscreen,
                 "full screen at 1280x720, without asking (a window when the screen has no such mode)");
    CommandResult result = ReadCommandLine(&app, argc, argv, text);
    // Both flags are accepted by the parser; the check comes afterwards.
    if (result == COMMAND_RUN && window && fullscreen) {
        *text = "give only one of --window and --fullscreen";
        result = COMMAND_BAD;
    }
    if (result != COMMAND_RUN) {
        // Only a refusal gets the name prefix and the help hint; DONE text stays as it is for
        // stdout.
        if (result == COMMAND_BAD) *text = CommandRefusal("velunar", *text);
        return result;
    }
    *display = window ? INTRO_DISPLAY_WINDOW : fullscreen ? INTRO_DISPLAY_FULLSCREEN : INTRO_DISPLAY_ASK;
    return COMMAND_RUN;
}
