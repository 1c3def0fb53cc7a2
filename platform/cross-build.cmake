# What every cross build (the browser's, Windows') needs from the build machine,
# included by its set-up file (platform/<backend>/*.cmake).
#
# The tools that make the embedded assets run on the build machine: give the
# folder of a native build holding velunar-scramble and velunar-tunec in
# VELUNAR_HOST_TOOLS (tools/build-web.sh and tools/build-windows.sh do).
set(VELUNAR_HOST_TOOLS "" CACHE PATH "Folder of a native build (velunar-scramble, velunar-tunec)")
foreach(tool velunar-scramble velunar-tunec)
  unset(host_${tool} CACHE) # looked up again when VELUNAR_HOST_TOOLS changes
  find_program(host_${tool} ${tool} PATHS ${VELUNAR_HOST_TOOLS} ${VELUNAR_HOST_TOOLS}/tools/scramble
               ${VELUNAR_HOST_TOOLS}/tools/tunec NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT host_${tool})
    message(FATAL_ERROR "${VELUNAR_PLATFORM} build: no native ${tool} under VELUNAR_HOST_TOOLS='${VELUNAR_HOST_TOOLS}'")
  endif()
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${host_${tool}})
endforeach()

# Header-only libraries of the build machine: GLM (as natively) and stb_image /
# stb_image_write (Debian's libstb-dev), which do PNG here: libpng and zlib are
# not built for the target. Only their folders go on the include path, not the
# machine's /usr/include.
set(VELUNAR_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
foreach(lib glm stb)
  if(NOT EXISTS /usr/include/${lib})
    message(FATAL_ERROR "${VELUNAR_PLATFORM} build: /usr/include/${lib} missing (tools/setup-debian.sh)")
  endif()
  file(MAKE_DIRECTORY ${VELUNAR_HOST_HEADERS})
  file(CREATE_LINK /usr/include/${lib} ${VELUNAR_HOST_HEADERS}/${lib} SYMBOLIC)
endforeach()
