// The ffmpeg program as a child process: found on PATH, fed through a pipe.
#pragma once
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// Full name of `ffmpeg` on PATH; empty when there is none.
std::string FindFfmpeg();
// Full name of `program` on PATH; empty when there is none.
std::string FindProgram(const std::string& program);
// A file name as ffmpeg's argument: "file:" first, so a name that starts with
// '-' or looks like a protocol ("pipe:x.mp4") is still the file of that name.
std::string FfmpegFileArgument(const std::string& path);

struct FfmpegProcess {
    pid_t pid = -1;
    int input = -1;  // write end of its stdin, -1 when it reads none
};

// Starts `program` with `args` (without argv[0]); its stdin is a pipe when
// `withInput`, else /dev/null; with `output` (>= 0) its stdout goes there. 1 or 0.
int StartFfmpeg(const std::string& program, const std::vector<std::string>& args, bool withInput,
                FfmpegProcess* process, int output = -1);
// Writes all bytes to its stdin; 0 when it has stopped reading, or when an
// interrupt (tools/common/interrupt.h) comes while the pipe stays full.
int WriteFfmpeg(FfmpegProcess* process, const void* data, size_t size);
// Closes its stdin and waits for it: its exit code, or -1 when it did not exit
// normally. An interrupt while waiting ends it (SIGKILL) and gives -1.
int FinishFfmpeg(FfmpegProcess* process);
// Ends it at once (SIGKILL, also when it is stopped) and waits for it.
void StopFfmpeg(FfmpegProcess* process);
// Starts and waits: exit code as FinishFfmpeg. With `output`, what it prints
// on stdout (at most 64 KiB) goes there.
int RunFfmpeg(const std::string& program, const std::vector<std::string>& args, std::string* output = nullptr);
