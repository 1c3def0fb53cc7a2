// Browser backend: the page's canvas, shared by the window and the GL context.
#pragma once

// The canvas element of web/index.html that shows the show.
constexpr const char* CanvasSelector = "#canvas";
