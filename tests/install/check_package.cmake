# Makes the Debian package into OUT with cpack and runs LINTIAN on it: any error
# or warning fails (information tags do not).
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND cpack -B ${OUT} --config ${BUILD_DIR}/CPackConfig.cmake
                WORKING_DIRECTORY ${BUILD_DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB debs ${OUT}/velunar_*.deb)
if(NOT rc EQUAL 0 OR NOT debs)
  message(FATAL_ERROR "cpack failed (${rc}): ${log}")
endif()
execute_process(COMMAND ${LINTIAN} ${debs} RESULT_VARIABLE rc OUTPUT_VARIABLE found ERROR_VARIABLE found)
if(found MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian:\n${found}")
endif()
message("lintian: no errors or warnings\n${found}")
