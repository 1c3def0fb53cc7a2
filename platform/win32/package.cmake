# The Windows exe's finish, included from the top CMakeLists.txt after the
# layers: the resources (icon, version, manifest), no console window of its own,
# the exe at the top of the build folder, and the zip to hand out.
set_target_properties(velunar PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} WIN32_EXECUTABLE ON)
