// SIGINT and SIGTERM for the tools: the handler only notes the signal; the tool
// checks InterruptSignal() between steps (and the input reads of files.h at each
// block) and ends with EndForSignal, which removes the outputs not committed. The handlers are installed without SA_RESTART, so a
// blocking read, write or wait returns early (EINTR) when a signal comes.
#pragma once

// Also ignores SIGXFSZ: a write past a file size limit fails as on a full disk.
void CatchInterrupts();
// The signal caught (SIGINT or SIGTERM), 0 while none has come.
int InterruptSignal();
// Removes the unfinished outputs (output.h) and ends the process as the signal
// would have (a shell then reports 128 + signal).
[[noreturn]] void EndForSignal(int signal);
