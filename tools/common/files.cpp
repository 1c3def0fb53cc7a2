#include "tools/common/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string FileError(const std::string& path, int code) { return "'" + path + "': " + std::strerror(code); }

int ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error)
{
    bytes->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = FileError(path, errno);
        return 0;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int code = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(fd);
        *error = FileError(path, code);
        return 0;
    }
    if (S_ISREG(st.st_mode)) bytes->reserve(size_t(st.st_size));
    uint8_t block[65536];
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = FileError(path, errno);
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

int WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error)
{
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = FileError(path, EISDIR);
        return 0;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = FileError(path, errno);
        return 0;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    int code = 0;
    while (size > 0 && code == 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) code = n < 0 ? errno : ENOSPC;
        else p += n, size -= size_t(n);
    }
    if (close(fd) != 0 && code == 0) code = errno;
    if (code == 0) return 1;
    RemoveUnfinished(path);
    *error = FileError(path, code);
    return 0;
}

void RemoveUnfinished(const std::string& path)
{
    struct stat st {};
    if (!path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
}
