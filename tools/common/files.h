// Whole-file reads and writes for the tools, failing with the file's name and
// the system's reason ("'x': Is a directory") instead of an exception or an
// empty result.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Reads a regular file (or a pipe) whole. 1, or 0 with a message in *error.
int ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);
// Writes `size` bytes to `path` (created or replaced). On failure the file is
// removed and *error says why. 1 or 0.
int WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error);
// Removes `path` when it is a regular file (never a device such as /dev/full or
// a folder): what a failed or interrupted run had begun.
void RemoveUnfinished(const std::string& path);
// "'path': <strerror(code)>".
std::string FileError(const std::string& path, int code);
