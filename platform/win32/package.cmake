# The Windows exe's finish, included from the top CMakeLists.txt after the
# layers: the resources (icon, version, manifest), no console window of its own
# (started from a console it writes there), the exe at the top of the build
# folder, and the zip to hand out (target velunar-zip).
set(win32 ${CMAKE_SOURCE_DIR}/platform/win32)
set_target_properties(velunar PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} WIN32_EXECUTABLE ON)

# The icon: the desktop picture as one 256x256 PNG inside an .ico (Windows Vista and later).
find_program(VELUNAR_FFMPEG ffmpeg REQUIRED)
set(VELUNAR_ICON ${CMAKE_CURRENT_BINARY_DIR}/velunar.ico)
add_custom_command(OUTPUT ${VELUNAR_ICON}
  COMMAND ${VELUNAR_FFMPEG} -loglevel error -y -i ${CMAKE_SOURCE_DIR}/assets/desktop/velunar.png
          -vf scale=256:256 -c:v png -f ico ${VELUNAR_ICON}.part
  COMMAND ${CMAKE_COMMAND} -E rename ${VELUNAR_ICON}.part ${VELUNAR_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/assets/desktop/velunar.png
  COMMENT "Making the exe's icon"
  VERBATIM)

set(VELUNAR_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(VELUNAR_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(VELUNAR_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/velunar.manifest)
configure_file(${win32}/velunar.manifest ${VELUNAR_MANIFEST} @ONLY)
configure_file(${win32}/velunar.rc ${CMAKE_CURRENT_BINARY_DIR}/velunar.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/velunar.rc PROPERTIES
  OBJECT_DEPENDS "${VELUNAR_ICON};${VELUNAR_MANIFEST}")
target_sources(velunar PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/velunar.rc)
add_custom_target(velunar-icon DEPENDS ${VELUNAR_ICON})
add_dependencies(velunar velunar-icon)

# The zip: the exe, its readme, the licence and the notices of the runtimes and the
# PNG decoder linked into it (text files with Windows line ends), written whole
# under another name first.
set(stage ${CMAKE_CURRENT_BINARY_DIR}/zip)
set(zip ${CMAKE_BINARY_DIR}/velunar-windows-x64.zip)
configure_file(${win32}/README.txt ${stage}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${stage}/THIRD-PARTY-NOTICES.txt
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/notices.sh --crlf windows ${stage}/THIRD-PARTY-NOTICES.txt
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/notices.sh VERBATIM)
add_custom_command(OUTPUT ${zip}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:velunar> ${stage}/velunar.exe
  COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${CMAKE_COMMAND} -E tar cf ${zip}.part --format=zip
          velunar.exe README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt
  COMMAND ${CMAKE_COMMAND} -E rename ${zip}.part ${zip}
  DEPENDS velunar ${stage}/README.txt ${stage}/LICENSE.txt ${stage}/THIRD-PARTY-NOTICES.txt
  COMMENT "Packing velunar-windows-x64.zip"
  VERBATIM)
add_custom_target(velunar-zip ALL DEPENDS ${zip})
