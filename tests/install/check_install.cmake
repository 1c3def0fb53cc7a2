# Installs the build into PREFIX as the README says (stripped) and checks what a
# desktop needs: the program on the path, a desktop entry that starts it by that
# name, names the icon and the window class, and the icon as a 256x256 PNG in the
# hicolor theme; and the manual page, copyright, third-party notices and changelog.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --strip
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

set(program ${PREFIX}/bin/velunar)
set(entry ${PREFIX}/share/applications/velunar.desktop)
set(icon ${PREFIX}/share/icons/hicolor/256x256/apps/velunar.png)
set(manual ${PREFIX}/share/man/man6/velunar.6.gz)
set(docs ${PREFIX}/share/doc/velunar/copyright ${PREFIX}/share/doc/velunar/changelog.gz
         ${PREFIX}/share/doc/velunar/THIRD-PARTY-NOTICES)
foreach(f ${program} ${entry} ${icon} ${manual} ${docs})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(STRINGS ${entry} lines)
set(need "[Desktop Entry]" "Type=Application" "Exec=velunar" "Icon=velunar" "Terminal=false" "StartupWMClass=velunar")
foreach(line ${need})
  list(FIND lines "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the desktop entry lacks the line '${line}'")
  endif()
endforeach()
list(FILTER lines INCLUDE REGEX "^Name=.+")
if(NOT lines)
  message(FATAL_ERROR "the desktop entry has no Name")
endif()

# PNG signature, then the IHDR chunk: width and height as big-endian 32-bit numbers.
file(READ ${icon} head LIMIT 24 HEX)
if(NOT head MATCHES "^89504e470d0a1a0a0000000d49484452(........)(........)$")
  message(FATAL_ERROR "the icon is not a PNG: ${head}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL "00000100" OR NOT CMAKE_MATCH_2 STREQUAL "00000100")
  message(FATAL_ERROR "the icon is not 256x256: ${CMAKE_MATCH_1} x ${CMAKE_MATCH_2}")
endif()

# Stripped: no debugging sections left in the program.
file(STRINGS ${program} debug REGEX "^\\.debug_info$" LIMIT_COUNT 1)
if(debug)
  message(FATAL_ERROR "the installed program still holds debugging information")
endif()
