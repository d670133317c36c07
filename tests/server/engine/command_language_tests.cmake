# Tests of the command language against the virtual mount. Included from
# tests/server/CMakeLists.txt, so the paths name the engine folder.
zavtor_native_test(server_command_language_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/command_language_test.cpp
  LIBS zavtor_command_language zavtor_virtual_mount)

# The same tests built for Windows: the Manager parses and prints these texts
# with the Windows C runtime, whose number conversions and "%f" must agree.
zavtor_win_test(server_command_language_wintest
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/command_language_test.cpp
  LIBS zavtor_command_language zavtor_virtual_mount)
