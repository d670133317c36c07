# Tests of the device worker. Included from tests/server/CMakeLists.txt, so the
# paths name the engine folder.
zavtor_native_test(server_device_worker_rules_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/engine/device_worker_rules_test.cpp
  LIBS zavtor_device_worker_portable)
