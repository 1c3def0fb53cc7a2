// Whole-file reads for the tools, bounded by a size that fits the kind of input
// and failing with the file's name and the system's reason ("'x': Is a
// directory") instead of an exception or an empty result. Outputs: output.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The most a tool reads of each kind of input. Text (a score, an effect source,
// a file a score includes) is small; a tune holds its events, patch map and texts.
constexpr size_t TextFileLimit = size_t(4) << 20;
constexpr size_t TuneFileLimit = size_t(64) << 20;
constexpr size_t PictureFileLimit = size_t(256) << 20;

// Reads a file (or a pipe, a device) whole, refusing one larger than `limit`
// bytes while reading (a pipe has no size to look at first). 1, or 0 with a
// message in *error. An interrupt (interrupt.h) while it waits or reads ends
// the tool as the signal would.
int ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* error);
// Opens `path` for reading as ReadWholeFile does (a folder refused, an interrupt
// while a FIFO waits for its writer ends the tool). The descriptor, or -1 with a message.
int OpenInput(const std::string& path, std::string* error);
// read() that retries, and ends the tool on an interrupt. Bytes read, 0 at the end, -1 (errno) on error.
long ReadInput(int fd, void* data, size_t size);
// "'path': <strerror(code)>".
std::string FileError(const std::string& path, int code);
// "4 MiB", "64 KiB": a size for a message.
std::string SizeText(size_t bytes);
