# Set-up of the Windows build (VELUNAR_PLATFORM=win32, mingw-w64's toolchain:
# platform/win32/toolchain-mingw-w64.cmake), included from the top CMakeLists.txt
# before the layers are added. One exe, statically linked, needing only the
# system's own DLLs.
include(${CMAKE_SOURCE_DIR}/platform/cross-build.cmake)
find_package(Threads REQUIRED)

# What glibc gives the shared code and Windows' C library does not.
add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/platform/win32/compat.h")
# windows.h without its rarely used parts and without min/max macros; Windows 7 and later.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 UNICODE _UNICODE)
# libstdc++, libgcc and winpthreads inside the exe; symbols stripped.
add_link_options(-static -s)
