// Every file a tool writes, under one rule: the data goes to a temporary file of
// a unique name in the target's folder, and the finished files are moved over
// their targets (CommitOutputs) only when the whole run succeeded, one rename
// each, in the order they were begun: each target is either its earlier file or
// the whole new one, never a part. Should one rename fail (a target made by
// another program meanwhile, a folder gone), the outputs not yet moved are
// removed and the earlier files under their names stay; the ones moved before it
// stay moved. A failed or interrupted run removes its temporary files
// (DiscardOutputs; also EndForSignal), so an earlier file of the same name stays as it was.
//
// An existing target is replaced only when the user allowed it (--force / -y:
// ReplaceOutputs(1)); else it is refused before anything is written. An output
// is never one of the inputs (same device and inode, symlinks followed). A
// symlink is written through: its target gets the new file. Devices and pipes
// (/dev/null, a FIFO) are written straight, as they hold nothing to replace.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// An output being written. `fd` takes the data.
struct OutputFile {
    std::string path;  // as the user named it
    std::string temp;  // the temporary file, empty for a device or pipe
    int fd = -1;
    int entry = 0;     // its record among the pending outputs, 0 when none
    int error = 0;     // errno of the first failed write, 0 when none
};

// Whether existing targets may be replaced (the tool's --force / -y). Default 0.
void ReplaceOutputs(int allow);
// Checks, before anything is written, that `path` can take an output: not a
// folder, not one of `inputs`, not an existing file unless replacing is allowed.
// 1, or 0 with a message that says what to do.
int CheckOutput(const std::string& path, const std::vector<std::string>& inputs, std::string* error);
// 1 when `a` and `b` name the same file (device and inode when both exist; else
// the same place once symlinks are followed).
int SameFile(const std::string& a, const std::string& b);

// Creates the temporary file of `path` (or opens a device or pipe). 1, or 0 with
// a message ("'path': reason").
int BeginOutput(const std::string& path, OutputFile* out, std::string* error);
// Writes all of `size` bytes (retrying short writes). 1, or 0 with out->error set.
int WriteOutput(OutputFile* out, const void* data, size_t size);
// Closes the file; it waits, whole, for CommitOutputs. 1, or 0 with a message
// (the temporary file is then removed).
int FinishOutput(OutputFile* out, std::string* error);
// Closes and removes the temporary file of one output.
void AbandonOutput(OutputFile* out);
// BeginOutput, WriteOutput and FinishOutput of a whole buffer.
int WriteWholeOutput(const std::string& path, const void* data, size_t size, std::string* error);
// Moves every finished output over its target. 1, or 0 with a message (the
// outputs not yet moved are removed). A target made by someone else since
// CheckOutput is not replaced unless replacing is allowed.
int CommitOutputs(std::string* error);
// Removes the temporary files of every output not committed (a failed or
// interrupted run). Safe to call at any time from the main thread.
void DiscardOutputs();
