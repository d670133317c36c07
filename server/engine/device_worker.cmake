# The device worker. Included from server/CMakeLists.txt, so the paths name
# the engine folder.
find_package(Threads REQUIRED)
add_library(zavtor_device_worker_portable STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/activity_records.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/engine/control_repeat.cpp)
target_link_libraries(zavtor_device_worker_portable PUBLIC Threads::Threads)

# The worker's request rules, over the mount and the command language.
add_library(zavtor_worker_requests STATIC ${CMAKE_CURRENT_SOURCE_DIR}/engine/worker_requests.cpp)
target_link_libraries(zavtor_worker_requests PUBLIC zavtor_device_worker_portable zavtor_command_language)

if(WIN32)
  # The worker's window, threads and messages around the mount.
  add_library(zavtor_device_worker STATIC ${CMAKE_CURRENT_SOURCE_DIR}/engine/device_worker.cpp)
  target_link_libraries(zavtor_device_worker PUBLIC
    zavtor_worker_requests zavtor_engine_win zavtor_device_win zavtor_settings_win zavtor_common_win)
endif()
