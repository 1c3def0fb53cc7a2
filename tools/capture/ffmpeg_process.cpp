/*
 * Runs ffmpeg, or another program found on PATH, as a child in a process group of its own. The
 * child's stdin is either a non-blocking pipe or /dev/null, and its stdout can be sent to a given
 * descriptor. StartFfmpeg fills an FfmpegProcess, WriteFfmpeg feeds its pipe while watching for
 * interrupts, and FinishFfmpeg closes the pipe and reaps the child; StopFfmpeg kills it before
 * finishing. RunFfmpeg joins start and finish for short calls, collecting stdout through a second
 * pipe until the child ends or 64 KiB has come.
 */
#include "tools/capture/ffmpeg_process.h"

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/common/interrupt.h"

extern char** environ;

std::string FindFfmpeg() { return FindProgram("ffmpeg"); }

std::string FfmpegFileArgument(const std::string& path) { return "file:" + path; }

// Each PATH entry is tried in order, and the first executable match wins. An empty entry stands
// for the current folder, so with PATH "/usr/bin::" the candidates are /usr/bin/ffmpeg, then
// ./ffmpeg twice.
std::string FindProgram(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::string dirs = path;
    size_t start = 0;
    for (;;) {
        size_t colon = dirs.find(':', start);
        // The last entry has no colon after it and runs to the end of the string.
        size_t length = colon == std::string::npos ? dirs.size() - start : colon - start;
        std::string candidate = length ? dirs.substr(start, length) : std::string(".");
        candidate.append("/" + program);
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) return "";
        start = colon + 1;
    }
}

int StartFfmpeg(const std::string& program, const std::vector<std::string>& args, bool withInput,
                FfmpegProcess* process, int output)
{
    *process = FfmpegProcess{};
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (withInput) {
        // Close-on-exec: the child keeps only the read end, as its stdin.
        if (pipe2(fds, O_CLOEXEC) != 0) {
            posix_spawn_file_actions_destroy(&actions);
            return 0;
        }
        // dup2 onto descriptor 0 clears close-on-exec on the copy, so only the read end survives
        // exec as stdin.
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    } else {
        // Without a pipe the child gets /dev/null, so it never reads the tool's own stdin.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    // The caller's descriptor is not closed here; the caller still owns it.
    if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 1);
    std::vector<char*> argv;
    // posix_spawn takes the path as given, not searched on PATH, so `program` must be a full name
    // such as FindProgram returns.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A process group of its own: Ctrl-C stops the capture, which then closes
    // the pipe, instead of killing the encoder under it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its read end whether or not the spawn worked. While the parent held a
    // reader, a dead ffmpeg would not make writes fail with EPIPE.
    if (withInput) close(fds[0]);
    if (rc != 0) {
        if (withInput) close(fds[1]);
        return 0;
    }
    process->pid = pid;
    process->input = withInput ? fds[1] : -1;
    // Our end never blocks: a full pipe is waited on with poll, so an interrupt is
    // seen even when ffmpeg has stopped reading.
    if (withInput) fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    return 1;
}

int WriteFfmpeg(FfmpegProcess* process, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        // Checked before each write, so an interrupt ends the loop even with bytes left; the
        // return is then 0.
        if (process->input < 0 || InterruptSignal()) return 0;
        ssize_t n = write(process->input, p, size);
        // EAGAIN means the pipe is full. Poll waits at most 100 ms for room before retrying, so an
        // interrupt is noticed within about a tenth of a second.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd wait{process->input, POLLOUT, 0};
            poll(&wait, 1, 100);
            continue;
        }
        if (n <= 0) return 0;  // EPIPE: it stopped reading (SIGPIPE is ignored by the tool)
        p += n;
        size -= size_t(n);
    }
    return 1;
}

int FinishFfmpeg(FfmpegProcess* process)
{
    // Closing stdin first gives ffmpeg end of input, so it can finish encoding and exit.
    if (process->input >= 0) close(process->input);
    process->input = -1;
    // With no child (never started, or already reaped) the result is -1, so a second call does
    // nothing.
    if (process->pid < 0) return -1;
    int status = 0;
    pid_t r;
    for (;;) {
        // The handlers have no SA_RESTART, so a signal makes waitpid fail with EINTR. The next
        // pass then kills the child and waits again.
        if (InterruptSignal()) kill(process->pid, SIGKILL);
        if ((r = waitpid(process->pid, &status, 0)) >= 0 || errno != EINTR) break;
    }
    process->pid = -1;
    // A child ended by a signal, or a failed wait, gives -1 rather than an exit code.
    if (r < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void StopFfmpeg(FfmpegProcess* process)
{
    if (process->pid >= 0) kill(process->pid, SIGKILL);
    FinishFfmpeg(process);
}

int RunFfmpeg(const std::string& program, const std::vector<std::string>& args, std::string* output)
{
    FfmpegProcess p;
    int fds[2] = {-1, -1};
    // Without `output`, fds[1] stays -1 and the child inherits the tool's stdout.
    if (output && pipe2(fds, O_CLOEXEC) != 0) return -1;
    int started = StartFfmpeg(program, args, false, &p, fds[1]);
    if (output) {
        // The parent's write end must be closed first, or read would never see the end of the
        // output.
        close(fds[1]);
        output->clear();
        char block[4096];
        while (started && output->size() < 65536 && !InterruptSignal()) {
            ssize_t n = read(fds[0], block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            output->append(block, size_t(n));
        }
        close(fds[0]);
    }
    // A start that failed gives -1 without waiting.
    return started ? FinishFfmpeg(&p) : -1;
}
