# Set-up of the browser build (VELUNAR_PLATFORM=web, emscripten's toolchain),
# included from the top CMakeLists.txt before the layers are added.
include(${CMAKE_SOURCE_DIR}/platform/cross-build.cmake)

# What emscripten's C++ library lacks of the C++20 the code uses.
add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/platform/web/compat.h")
