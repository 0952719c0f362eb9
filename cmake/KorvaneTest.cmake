# korvane_add_test(NAME src... [LIBS lib...])
# A GoogleTest program run under Wine, one CTest test per test case. It links
# the program's resources, so it carries the same manifest (common controls 6)
# and the real dialog templates.
include(GoogleTest)
function(korvane_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} korvane_testmain gtest gmock korvane_warnings)
  if(TARGET korvane_res)
    target_link_libraries(${name} PRIVATE korvane_res)
  endif()
  # A case passes when GoogleTest says it did: under Wine a process killed by
  # a stack overflow can exit with status 0, which CTest would take for a pass.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300
               PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
