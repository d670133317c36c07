# The command language. Included from server/CMakeLists.txt, so the path
# names the engine folder.
add_library(zavtor_command_language STATIC ${CMAKE_CURRENT_SOURCE_DIR}/engine/command_language.cpp)
target_link_libraries(zavtor_command_language PUBLIC zavtor_engine_portable zavtor_common_portable)
