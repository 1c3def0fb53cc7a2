// What every tool says and how it ends: the command line through CLI11
// (intro/command_line.h: --help and --version end with 0, a bad command line
// with 2 and the reason), and one wording and one exit code for each kind of
// trouble with an output:
//   refused before anything is written (exists without --force, is an input,
//   is a folder, cannot be made): "NAME: cannot write REASON", exit 2;
//   failed while writing (a full disk, a file size limit): "NAME: cannot write
//   REASON; no file was changed", exit 1 (the earlier file stays, output.h).
#pragma once
#include <string>

#include "intro/command_line.h"

constexpr int ToolFailed = 1;                // the run failed: an input, the work, a write
constexpr int ToolRefused = CommandRefused;  // the command line or an output does not allow a run

// Reads argv into `app`. -1 when the tool goes on; else the exit code, after
// printing the help, the version or the reason.
int ReadToolCommand(CLI::App* app, int argc, char** argv);
// Adds --force and -y to `app`: existing outputs may be replaced (ReplaceOutputs).
void AddForceOption(CLI::App* app, bool* force);
// "NAME: message" on stderr.
void SayProblem(const std::string& message);
// A value the command line gives that does not allow a run (a number out of
// range, a name of the wrong kind): prints and returns ToolRefused.
int RefuseCommand(const std::string& message);
// An output refused before the run: prints and returns ToolRefused.
int RefuseOutput(const std::string& reason);
// An output that could not be written whole: prints, removes the unfinished
// outputs, ends as the signal would when an interrupt came, else returns ToolFailed.
int FailOutput(const std::string& reason);
// Any other failure of the run ("NAME: message"): prints and returns ToolFailed.
int FailRun(const std::string& message);
