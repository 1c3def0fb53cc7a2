/*
 * Routes each output of a run through one process-wide list of records guarded by a mutex.
 * BeginOutput resolves symlinks, makes a hidden temporary file beside the target (or opens a
 * device or pipe in place) and appends a record. WriteOutput and FinishOutput fill it, close it
 * and mark it finished. CommitOutputs later renames finished records over their targets in the
 * order they were begun, while AbandonOutput and DiscardOutputs unlink temporary files.
 * OutputFile::entry is a 1-based index into that list, which only grows, so the index stays valid
 * for the whole run.
 */
#include "tools/common/output.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/common/files.h"

namespace {

// A temporary file waiting to be moved over its target (or a device written straight).
struct PendingOutput {
    // target is path with symlinks followed, so the rename replaces what a link points to, not the
    // link.
    std::string path, target, temp;  // temp empty: a device or pipe, written in place
    // live until the record is committed, discarded or abandoned; finished only after FinishOutput
    // closed the file without an error.
    bool finished = false, live = false;
};

struct OutputState {
    std::mutex lock;
    std::vector<PendingOutput> pending;
    int replace = 0;
};
OutputState Outputs;

// `path` with every symlink followed, also when the last one points nowhere yet.
std::string ResolveTarget(std::string path)
{
    // At most 40 hops, so a symlink loop ends with whatever name was reached by then.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char link[PATH_MAX];
        ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
        if (n <= 0) break;
        std::string next(link, size_t(n));
        size_t slash = path.find_last_of('/');
        // A relative link is read from the link's folder: 'out/a.bin' pointing to 'b.bin' becomes
        // 'out/b.bin'.
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = next;
    }
    return path;
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An absolute, tidy name for comparing places that do not exist yet.
std::string Place(const std::string& path)
{
    std::string target = ResolveTarget(path);
    char folder[PATH_MAX];
    // realpath needs the folder to exist; when it does not, the name is only made absolute and
    // tidied lexically.
    if (!realpath(FolderOf(target).c_str(), folder)) return std::filesystem::absolute(target).lexically_normal().string();
    return std::string(folder) + "/" + NameOf(target);
}

// umask can only be read by setting it, so it is set and put back, and the value is cached after
// the first call. Umask 022 gives 0644.
mode_t NewFileMode()
{
    static mode_t mode = [] {
        mode_t mask = umask(0);
        umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

int Fail(std::string* error, const std::string& message)
{
    if (error) *error = message;
    return 0;
}

void RemovePending(PendingOutput* p)
{
    if (!p->temp.empty()) unlink(p->temp.c_str());
    p->live = false;
}

} // namespace

void ReplaceOutputs(int allow)
{
    std::lock_guard<std::mutex> hold(Outputs.lock);
    Outputs.replace = allow;
}

// When both exist, they must share device and inode. When exactly one exists, they differ. When
// neither exists, the places they would be made at are compared.
int SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    bool hasA = stat(a.c_str(), &sa) == 0, hasB = stat(b.c_str(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA || hasB) return 0;
    return Place(a) == Place(b);
}

int CheckOutput(const std::string& path, const std::vector<std::string>& inputs, std::string* error)
{
    if (path.empty()) return Fail(error, "an output needs a file name");
    for (const std::string& input : inputs)
        if (SameFile(path, input))
            return Fail(error, "'" + path + "' is also an input ('" + input + "'): the output must be another file");
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 1;
    if (S_ISDIR(st.st_mode)) return Fail(error, FileError(path, EISDIR));
    if (S_ISREG(st.st_mode) && !Outputs.replace)
        return Fail(error, "'" + path + "' exists; give --force (or -y) to replace it");
    return 1;
}

int BeginOutput(const std::string& path, OutputFile* out, std::string* error)
{
    *out = OutputFile{};
    out->path = path;
    PendingOutput p;
    p.path = path;
    p.target = ResolveTarget(path);
    struct stat st {};
    bool exists = stat(p.target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        out->error = EISDIR;
        return Fail(error, FileError(path, EISDIR));
    }
    if (exists && !S_ISREG(st.st_mode)) {
        out->fd = open(p.target.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        // The temporary file sits in the target's folder, so the later rename stays on one file
        // system: 'out/x.bin' is written as 'out/.x.bin.XXXXXX', with the X's filled in by
        // mkostemp.
        std::string name = FolderOf(p.target) + "/." + NameOf(p.target) + ".XXXXXX";
        out->fd = mkostemp(name.data(), O_CLOEXEC);
        if (out->fd >= 0) {
            p.temp = name;
            // A replaced file keeps its permission bits; a new one gets 0666 less the umask.
            fchmod(out->fd, exists ? (st.st_mode & 07777) : NewFileMode());
        }
    }
    if (out->fd < 0) {
        out->error = errno;
        return Fail(error, FileError(path, out->error));
    }
    p.live = true;
    std::lock_guard<std::mutex> hold(Outputs.lock);
    Outputs.pending.push_back(std::move(p));
    out->entry = int(Outputs.pending.size());
    out->temp = Outputs.pending.back().temp;
    return 1;
}

int WriteOutput(OutputFile* out, const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0 && out->error == 0) {
        ssize_t n = out->fd >= 0 ? write(out->fd, p, size) : -1;
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes is taken as a full disk (ENOSPC) and a closed fd as EBADF. The first
        // error sticks, so later calls write nothing.
        if (n <= 0) out->error = out->fd < 0 ? EBADF : n < 0 ? errno : ENOSPC;
        else p += n, size -= size_t(n);
    }
    return out->error == 0;
}

int FinishOutput(OutputFile* out, std::string* error)
{
    // close may report a write failure only now; an earlier error is kept as the first one.
    if (out->fd >= 0 && close(out->fd) != 0 && out->error == 0) out->error = errno;
    out->fd = -1;
    if (out->entry == 0) return Fail(error, FileError(out->path, EBADF));
    if (out->error != 0) {
        AbandonOutput(out);
        return Fail(error, FileError(out->path, out->error));
    }
    std::lock_guard<std::mutex> hold(Outputs.lock);
    Outputs.pending[size_t(out->entry - 1)].finished = true;
    return 1;
}

void AbandonOutput(OutputFile* out)
{
    if (out->fd >= 0) close(out->fd);
    out->fd = -1;
    // entry is cleared below, so a second call does nothing and a later FinishOutput fails with
    // EBADF.
    if (out->entry == 0) return;
    std::lock_guard<std::mutex> hold(Outputs.lock);
    PendingOutput& p = Outputs.pending[size_t(out->entry - 1)];
    if (p.live) RemovePending(&p);
    out->entry = 0;
}

int WriteWholeOutput(const std::string& path, const void* data, size_t size, std::string* error)
{
    OutputFile out;
    if (!BeginOutput(path, &out, error)) return 0;
    // Its result is not needed: a failed write leaves out.error set, and FinishOutput then removes
    // the file and reports the error.
    WriteOutput(&out, data, size);
    return FinishOutput(&out, error);
}

int CommitOutputs(std::string* error)
{
    std::string failure;
    {
        std::lock_guard<std::mutex> hold(Outputs.lock);
        // Records are taken in the order begun. After the first failure, every later temporary
        // file is removed, not moved, while the ones already moved stay.
        for (PendingOutput& p : Outputs.pending) {
            if (!p.live) continue;
            if (!p.finished) {
                if (failure.empty()) failure = "'" + p.path + "' was not finished";
                RemovePending(&p);
                continue;
            }
            if (p.temp.empty() || !failure.empty()) {
                RemovePending(&p);
                continue;
            }
            // Without --force a file someone made meanwhile is kept.
            int moved = Outputs.replace ? rename(p.temp.c_str(), p.target.c_str())
                                        : renameat2(AT_FDCWD, p.temp.c_str(), AT_FDCWD, p.target.c_str(), RENAME_NOREPLACE);
            // EINVAL here means the file system lacks RENAME_NOREPLACE; the plain rename is used
            // only when the target is still absent.
            if (moved != 0 && errno == EINVAL && !Outputs.replace && access(p.target.c_str(), F_OK) != 0)
                moved = rename(p.temp.c_str(), p.target.c_str());  // a file system without RENAME_NOREPLACE
            if (moved != 0)
                failure = errno == EEXIST ? "'" + p.path + "': made by another program while this ran; give --force (or -y) to replace it"
                                          : FileError(p.path, errno);
            // Once moved, the temporary name is gone; clearing it keeps RemovePending from
            // unlinking anything.
            if (moved == 0) p.temp.clear();
            RemovePending(&p);
        }
    }
    return failure.empty() ? 1 : Fail(error, failure);
}

void DiscardOutputs()
{
    std::lock_guard<std::mutex> hold(Outputs.lock);
    for (PendingOutput& p : Outputs.pending)
        if (p.live) RemovePending(&p);
}
