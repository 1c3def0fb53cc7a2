#include "tools/common/interrupt.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "tools/common/output.h"

namespace {

volatile std::sig_atomic_t Caught = 0;

void OnSignal(int signal) { Caught = signal; }

} // namespace

void CatchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Past a file size limit a write fails (EFBIG) like on a full disk, instead of
    // the signal ending the tool with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
}

int InterruptSignal() { return Caught; }

void EndForSignal(int signal)
{
    DiscardOutputs();
    std::fflush(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    _exit(128 + signal);
}
