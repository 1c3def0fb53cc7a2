/*
 * Runs one worker thread that takes FrameJobs from a shared, bounded queue in order and writes
 * each to the video pipe, to PNG files, or both. All state here is file-wide and guarded by Lock,
 * except the Written count. Changed wakes the worker when a job or a stop arrives, and wakes
 * QueueFrame when room frees up. StartFrameWriter must come before QueueFrame. FinishFrameWriter
 * drains the queue and joins the worker. The first error is kept, and later jobs are then skipped
 * without being written.
 */
#include "tools/capture/frame_writer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/image_codec.h"
#include "tools/common/output.h"

namespace {

std::mutex Lock;
std::condition_variable Changed;
std::deque<FrameJob> Queue;
// Counts queued jobs plus the one being written.
size_t QueueLimit = 2;
bool Stopping = false, Running = false;
std::string Error;
// Atomic because the caller reads it without taking Lock.
std::atomic<int64_t> Written{0};
std::thread Worker;

void SetError(const std::string& message)
{
    std::lock_guard<std::mutex> hold(Lock);
    // Only the first message is kept; later failures are usually consequences of it.
    if (Error.empty()) Error = message;
}

void WriteJob(FrameJob& job)
{
    if (job.video) {
        if (!WriteFfmpeg(job.video, job.pixels.data(), job.pixels.size())) {
            SetError("ffmpeg stopped taking frames (its messages are above)");
            return;
        }
        // One count per video frame fed.
        ++Written;
    }
    if (job.pngFiles.empty()) return;
    Picture picture;
    picture.width = job.width;
    picture.height = job.height;
    // The video write is already done, so the pixel buffer can be moved into the picture instead
    // of copied.
    picture.bgra = std::move(job.pixels);
    std::vector<uint8_t> png;
    // Encoded once, and the same bytes go to every name. A job with video and two PNG names adds 3
    // to Written.
    bool encoded = EncodePng(picture, false, &png);
    for (const std::string& name : job.pngFiles) {
        std::string error;
        if (!encoded) error = "cannot encode the frame for '" + name + "'";
        else if (!WriteWholeOutput(name, png.data(), png.size(), &error)) error = "cannot write " + error;
        // Stops at the first failing file; the job's remaining names are not written.
        if (!error.empty()) {
            SetError(error);
            return;
        }
        ++Written;
    }
}

void WriterLoop()
{
    for (;;) {
        FrameJob job;
        {
            std::unique_lock<std::mutex> hold(Lock);
            Changed.wait(hold, [] { return !Queue.empty() || Stopping; });
            // A stop only ends the loop once the queue is empty, so FinishFrameWriter writes
            // everything queued first.
            if (Queue.empty()) return;
            job = std::move(Queue.front());
        }
        // The job stays counted in the queue while it is written, so the limit
        // holds for every frame in memory.
        bool failed;
        {
            std::lock_guard<std::mutex> hold(Lock);
            failed = !Error.empty();
        }
        // After an error, jobs are still popped (freeing queue room for a waiting QueueFrame) but
        // not written.
        if (!failed) WriteJob(job);
        {
            std::lock_guard<std::mutex> hold(Lock);
            Queue.pop_front();
        }
        Changed.notify_all();
    }
}

} // namespace

void StartFrameWriter(int queued)
{
    // Any previous worker is drained and joined first, so starting again is allowed.
    FinishFrameWriter();
    std::lock_guard<std::mutex> hold(Lock);
    Queue.clear();
    // A limit of zero or less becomes 1.
    QueueLimit = size_t(queued > 0 ? queued : 1);
    Stopping = false;
    Error.clear();
    Written = 0;
    Running = true;
    Worker = std::thread(WriterLoop);
}

void QueueFrame(FrameJob&& job)
{
    std::unique_lock<std::mutex> hold(Lock);
    // Jobs handed in before a start or after an error are dropped silently; the caller learns of
    // the error through FrameWriterError.
    if (!Running || !Error.empty()) return;
    // With a limit of 2, one job being written and one waiting make a third caller block here.
    Changed.wait(hold, [] { return Queue.size() < QueueLimit; });
    Queue.push_back(std::move(job));
    Changed.notify_all();
}

std::string FrameWriterError()
{
    std::lock_guard<std::mutex> hold(Lock);
    return Error;
}

int64_t FramesWrittenByWriter() { return Written.load(); }

std::string FinishFrameWriter()
{
    {
        std::lock_guard<std::mutex> hold(Lock);
        // When not running, nothing is joined and the last error is returned, so calling twice is
        // harmless.
        if (!Running) return Error;
        Stopping = true;
    }
    Changed.notify_all();
    // Joined outside the lock, because the worker needs Lock to finish.
    Worker.join();
    std::lock_guard<std::mutex> hold(Lock);
    Running = false;
    return Error;
}
