// Score compiler: a readable text score (format in tools/tunewriter/README.md)
// turned into the writer's event lists.
#pragma once
#include <string>

#include "tools/tunewriter/tune_writer.h"

// Compiles score text; files it names are read relative to `baseDir`.
// 1, or 0 with "line:column: message" in *error.
int CompileScore(const std::string& text, const std::string& baseDir, TuneSource* out, std::string* error);
// Reads and compiles a score file (errors start with the file name).
int CompileScoreFile(const std::string& path, TuneSource* out, std::string* error);
// Score file or tune file to tune bytes: a file whose name ends in ".tune" is
// taken as it is, any other is compiled as a score and written.
int LoadTuneOrScore(const std::string& path, std::vector<uint8_t>* out, std::string* error);
