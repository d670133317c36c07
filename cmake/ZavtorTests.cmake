# Test helpers. Every test binary writes a GoogleTest XML report next to
# itself; the test script adds them up into the "N passed, N failed" line.

if(WIN32)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

set(ZAVTOR_TEST_REPORTS ${CMAKE_BINARY_DIR}/test-reports)
file(MAKE_DIRECTORY ${ZAVTOR_TEST_REPORTS})

# zavtor_native_test(name SOURCES ... LIBS ...): portable code, native build only.
function(zavtor_native_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(WIN32)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "GTEST_OUTPUT=xml:${ZAVTOR_TEST_REPORTS}/${name}.xml" TIMEOUT 300)
endfunction()

# zavtor_win_test(name SOURCES ... LIBS ... [ENV k=v ...]): Windows build only,
# run under Wine. The main() of tests/support handles child-process modes so a
# test can start copies of itself as peers.
function(zavtor_win_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} zavtor_wintest_support gtest)
  add_test(NAME ${name} COMMAND ${name})
  # Wine sees the Unix file system as drive Z:.
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "GTEST_OUTPUT=xml:Z:${ZAVTOR_TEST_REPORTS}/${name}.xml;${T_ENV}" TIMEOUT 600)
endfunction()
