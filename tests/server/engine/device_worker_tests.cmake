# Tests of the device worker. Included from tests/server/CMakeLists.txt, so the
# paths name the engine folder.
zavtor_native_test(server_device_worker_rules_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/device_worker_rules_test.cpp
  LIBS zavtor_device_worker_portable)

zavtor_native_test(server_device_worker_requests_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/device_worker_requests_test.cpp
  LIBS zavtor_worker_requests zavtor_virtual_mount)

# The worker among real processes: the virtual mount host serves its mounts,
# client processes send it frames.
zavtor_win_test(server_device_worker_wintest
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/device_worker_wintest.cpp
  LIBS zavtor_device_worker zavtor_host_test_support
  ENV "ZAVTOR_HOST_EXE=Z:${CMAKE_BINARY_DIR}/tools/virtual_mount_host/virtual_mount_host.exe")
if(WIN32)
  add_dependencies(server_device_worker_wintest virtual_mount_host)
endif()
