// Browser backend: the page's canvas, shared by the window and the GL context.
#pragma once

// The canvas that shows the show is the one the page hands over as Module.canvas
// (web/page.js); emscripten's calls reach it by this name, given to it when the
// backend's video starts (StartBackendVideo).
constexpr const char* CanvasSelector = "!canvas";
