// Forced into every file of the Windows build (-include): what glibc gives the
// shared code and Windows' C library does not.
#pragma once
#ifndef __ASSEMBLER__
#ifdef __cplusplus
extern "C" {
#endif
// The program's file name without folder and ".exe", for messages (set at start-up).
extern char* program_invocation_short_name;
#ifdef __cplusplus
}
#endif
#endif
