# Run by ctest (a test include file of quor_test_suites): lists the tests of one gtest program and
# registers one ctest test per suite, named "<suite>" and running "--gtest_filter=<suite>.*". One
# process per suite rather than per test: a sanitizer program's start and its leak check at exit cost
# about half a second each time, which over a thousand tests was most of the run.
#
# Variables: QUOR_PROGRAM (the test program), QUOR_WORKING_DIRECTORY, QUOR_TIMEOUT (seconds per suite).
execute_process(COMMAND "${QUOR_PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${QUOR_WORKING_DIRECTORY}" TIMEOUT 60
  RESULT_VARIABLE listed OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors)
get_filename_component(program_name "${QUOR_PROGRAM}" NAME)
if(NOT listed EQUAL 0)
  # A program that is missing or cannot list its tests is one failing test, not a silent gap.
  add_test("${program_name}_lists_its_tests" "${QUOR_PROGRAM}" --gtest_list_tests)
  return()
endif()

# Suite lines start in the first column ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."); their
# tests are indented. Semicolons would split CMake's lists.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    list(APPEND suites "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)
foreach(suite IN LISTS suites)
  if(suite MATCHES "^DISABLED_")
    continue()
  endif()
  add_test("${suite}" "${QUOR_PROGRAM}" "--gtest_filter=${suite}.*")
  # A suite that passed with a skipped test exits 77 (platform/testing/test_main.cpp) and shows as skipped.
  set_tests_properties("${suite}" PROPERTIES TIMEOUT ${QUOR_TIMEOUT}
    WORKING_DIRECTORY "${QUOR_WORKING_DIRECTORY}" ENVIRONMENT "QUOR_SKIPPED_EXIT_CODE=77" SKIP_RETURN_CODE 77)
endforeach()
