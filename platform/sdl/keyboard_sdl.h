// SDL2 backend: the scan-code table (backend files and the platform's own tests only).
#pragma once

// DirectInput scan code of an SDL scancode, 0 when it has none.
int ScanCodeFromSdl(int sdlScancode);
