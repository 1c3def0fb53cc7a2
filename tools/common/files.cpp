/*
 * Opens and reads tool inputs, turning failures into "'path': reason" messages. OpenInput refuses
 * folders, and ReadInput retries read after EINTR. Both end the tool through EndIfInterrupted once
 * SIGINT or SIGTERM has been caught. ReadWholeFile builds on them, reading in 64 KiB blocks until
 * the end or until the total would pass its limit.
 */
#include "tools/common/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/interrupt.h"

std::string FileError(const std::string& path, int code) { return "'" + path + "': " + std::strerror(code); }

std::string SizeText(size_t bytes)
{
    // Only exact multiples get a unit: 4194304 gives "4 MiB", 2048 gives "2 KiB" and 1536 gives
    // "1536 bytes".
    if (bytes >= (size_t(1) << 20) && bytes % (size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

namespace {

// An interrupt that cut a wait short ends the tool here.
void EndIfInterrupted(const char* stage)
{
    if (int signal = InterruptSignal()) {
        std::fprintf(stderr, "%s: interrupted while %s\n", program_invocation_short_name, stage);
        EndForSignal(signal);
    }
}

} // namespace

int OpenInput(const std::string& path, std::string* error)
{
    int fd;
    // Opening a FIFO waits for its writer: an interrupt ends that wait.
    while ((fd = open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) EndIfInterrupted("opening");
    if (fd < 0) {
        *error = FileError(path, errno);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // st is zeroed, so after a failed fstat S_ISDIR is false and errno is reported; a folder
        // gives EISDIR.
        int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(fd);
        *error = FileError(path, code);
        return -1;
    }
    return fd;
}

long ReadInput(int fd, void* data, size_t size)
{
    for (;;) {
        // Checked before every block, so an interrupt ends the tool even in the middle of a file.
        EndIfInterrupted("reading");
        ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        return long(n);
    }
}

int ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, std::string* error)
{
    bytes->clear();
    int fd = OpenInput(path, error);
    if (fd < 0) return 0;
    struct stat st {};
    // Only a regular file within the limit gets its size reserved; pipes and devices grow as read.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= limit) bytes->reserve(size_t(st.st_size));
    uint8_t block[65536];
    for (;;) {
        long n = ReadInput(fd, block, sizeof block);
        // The check includes the new block, so a file of exactly `limit` bytes is accepted and one
        // byte more fails when that byte arrives.
        if (n < 0 || bytes->size() + size_t(n) > limit) {
            *error = n < 0 ? FileError(path, errno)
                           : "'" + path + "': larger than " + SizeText(limit) + ", the most this input can be";
            close(fd);
            bytes->clear();
            return 0;
        }
        if (n == 0) break;
        bytes->insert(bytes->end(), block, block + n);
    }
    close(fd);
    return 1;
}
