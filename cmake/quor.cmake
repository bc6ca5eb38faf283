# Build rules every folder shares.
#
# quor_folder(<target> [DIRS d...] [DEPS t...] [EXCLUDE f...])
#   A static library of the folder's *.cpp (and those of the listed sub-folders).
#   *_test.cpp files form one test program, <target>_tests, run by ctest.
#   *_testprog.cpp files each become a helper program that tests start (testprogs/<name>).
#   *_fuzz.cpp never appear in folders: fuzz targets live in fuzz/.

set(QUOR_WARNINGS -Wall -Wextra -Wpedantic)
# gcc 12 sees overlapping copies inside std::basic_string's own replace and insert once they are
# inlined at -O2 (a known false alarm of that release); nothing of ours is behind it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QUOR_WARNINGS -Wno-restrict)
endif()
set(QUOR_TESTPROG_DIR ${CMAKE_BINARY_DIR}/testprogs)
# A tree that runs only some suites builds only the test sources that hold them (paths from the
# top; scripts/test_files.sh finds them); empty, every test source.
set(QUOR_TEST_FILES "" CACHE STRING "The only *_test.cpp files built into the test programs (empty: all)")

# The default linker takes minutes over the sanitizer trees' large binaries and the library's hidden
# symbols; lld takes seconds.
find_program(QUOR_LLD ld.lld)
if(QUOR_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# A sanitizer's report names functions, files and lines, which line tables alone give; full debug
# information costs those trees about a quarter of their compile time (QUOR_FULL_DEBUG_INFO=ON for a
# debugger's session).
option(QUOR_FULL_DEBUG_INFO "Full debug information in the sanitizer trees" OFF)
if((QUOR_SANITIZE OR QUOR_TSAN) AND NOT QUOR_FULL_DEBUG_INFO AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options($<$<CONFIG:Debug>:-gline-tables-only>)
endif()

# The test programs share a precompiled gtest and gmock: they are most of what each test source
# parses (QUOR_TEST_PCH=OFF compiles every test source alone).
option(QUOR_TEST_PCH "Precompile gtest and gmock for the test programs" ON)
function(quor_test_pch target)
  if(QUOR_TEST_PCH)
    target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endfunction()

# The folder libraries share one precompiled set of the standard headers they include most: parsing
# them is a third of a library source's compile time in the sanitizer trees. The optimized trees
# compile every source alone, so a source that leans on the set for an include of its own still
# fails a build.
if(QUOR_SANITIZE OR QUOR_TSAN)
  set(QUOR_LIB_PCH_DEFAULT ON)
else()
  set(QUOR_LIB_PCH_DEFAULT OFF)
endif()
option(QUOR_LIB_PCH "Precompile the common standard headers for the folder libraries" ${QUOR_LIB_PCH_DEFAULT})
set(QUOR_LIB_PCH_HEADERS <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib>
    <cstring> <deque> <functional> <map> <memory> <mutex> <optional> <span> <string> <string_view>
    <thread> <utility> <vector>)

if(QUOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUOR_TSAN)
  if(QUOR_SANITIZE OR QUOR_FUZZ)
    message(FATAL_ERROR "QUOR_TSAN excludes QUOR_SANITIZE and QUOR_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(QUOR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUOR_FUZZ needs clang")
  endif()
  # Coverage for the fuzzers goes only into the folder libraries and the fuzz targets: the tests'
  # own sources need none of it, and it costs them about a quarter of their compile time.
  set(QUOR_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)
endif()

# Every folder library reuses the one precompiled header of quor_lib_pch, which is compiled with
# the same options as they are; all of them take -pthread, which the desktop libraries' flags bring
# to some, because a precompiled header serves only sources of the same thread setting.
function(quor_lib_pch target)
  if(NOT QUOR_LIB_PCH)
    return()
  endif()
  if(NOT TARGET quor_lib_pch)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/quor_lib_pch.cpp
         CONTENT "// The source that compiles the folder libraries' shared precompiled header.\n")
    add_library(quor_lib_pch STATIC ${CMAKE_BINARY_DIR}/quor_lib_pch.cpp)
    target_include_directories(quor_lib_pch PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(quor_lib_pch PRIVATE QUOR_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
      QUOR_VERSION_MINOR=${PROJECT_VERSION_MINOR} QUOR_VERSION_PATCH=${PROJECT_VERSION_PATCH}
      QUOR_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
    target_compile_options(quor_lib_pch PRIVATE ${QUOR_WARNINGS} ${QUOR_FUZZ_COVERAGE} -pthread)
    target_precompile_headers(quor_lib_pch PRIVATE ${QUOR_LIB_PCH_HEADERS})
  endif()
  target_compile_options(${target} PRIVATE -pthread)
  target_precompile_headers(${target} REUSE_FROM quor_lib_pch)
endfunction()

function(quor_folder target)
  cmake_parse_arguments(Q "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(lib_srcs)
  set(test_srcs)
  set(prog_srcs)
  foreach(d . ${Q_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp)
    foreach(f ${found})
      get_filename_component(name ${f} NAME)
      if(name IN_LIST Q_EXCLUDE)
        continue()
      elseif(name MATCHES "_test\\.cpp$")
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${f})
        if(NOT QUOR_TEST_FILES OR relative IN_LIST QUOR_TEST_FILES)
          list(APPEND test_srcs ${f})
        endif()
      elseif(name MATCHES "_testprog\\.cpp$")
        list(APPEND prog_srcs ${f})
      else()
        list(APPEND lib_srcs ${f})
      endif()
    endforeach()
  endforeach()

  if(lib_srcs)
    add_library(${target} STATIC ${lib_srcs})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${target} ${scope} QUOR_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    QUOR_VERSION_MINOR=${PROJECT_VERSION_MINOR} QUOR_VERSION_PATCH=${PROJECT_VERSION_PATCH}
    QUOR_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
  if(lib_srcs)
    target_compile_options(${target} PRIVATE ${QUOR_WARNINGS} ${QUOR_FUZZ_COVERAGE})
    quor_lib_pch(${target})
  endif()
  target_link_libraries(${target} ${scope} ${Q_DEPS})

  if(NOT QUOR_TESTS)
    return()
  endif()
  set(prog_targets)
  foreach(p ${prog_srcs})
    get_filename_component(pname ${p} NAME_WE)
    string(REGEX REPLACE "_testprog$" "" pname ${pname})
    add_executable(testprog_${pname} ${p})
    set_target_properties(testprog_${pname} PROPERTIES OUTPUT_NAME ${pname}
      RUNTIME_OUTPUT_DIRECTORY ${QUOR_TESTPROG_DIR})
    target_compile_options(testprog_${pname} PRIVATE ${QUOR_WARNINGS})
    target_link_libraries(testprog_${pname} PRIVATE ${target} quor_testing_base)
    list(APPEND prog_targets testprog_${pname})
  endforeach()
  if(test_srcs)
    string(REPLACE "/" "_" tname ${target})
    add_executable(${tname}_tests ${test_srcs})
    target_compile_options(${tname}_tests PRIVATE ${QUOR_WARNINGS})
    target_link_libraries(${tname}_tests PRIVATE ${target} quor_testing quor_test_main GTest::gmock)
    quor_test_pch(${tname}_tests)
    if(prog_targets)
      add_dependencies(${tname}_tests ${prog_targets})
    endif()
    quor_test_suites(${tname}_tests)
  endif()
endfunction()

# quor_compile_check(<test> SOURCE <file> [DEFINE <macro>] [EXPECT_ERROR <regex>...])
#   A test that compiles the source (for diagnostics only, with this build's compiler): it must
#   compile, or with EXPECT_ERROR fail with output that matches every regex.
function(quor_compile_check test)
  cmake_parse_arguments(Q "" "SOURCE;DEFINE" "EXPECT_ERROR" ${ARGN})
  if(NOT QUOR_TESTS)
    return()
  endif()
  set(vars -DCOMPILER=${CMAKE_CXX_COMPILER} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/${Q_SOURCE}
      -DINCLUDE=${PROJECT_SOURCE_DIR} -DDEFINE=${Q_DEFINE})
  set(i 0)
  foreach(regex ${Q_EXPECT_ERROR})
    list(APPEND vars "-DEXPECT_${i}=${regex}")
    math(EXPR i "${i} + 1")
  endforeach()
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} ${vars} -P ${PROJECT_SOURCE_DIR}/cmake/compile_check.cmake)
endfunction()

# quor_test_suites(<target>)
#   ctest runs the gtest program <target> one suite per test (cmake/gtest_suites.cmake lists its
#   suites when ctest starts, so new tests need no reconfigure).
function(quor_test_suites target)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${script} CONTENT
"set(QUOR_PROGRAM \"$<TARGET_FILE:${target}>\")
set(QUOR_WORKING_DIRECTORY \"${CMAKE_CURRENT_BINARY_DIR}\")
set(QUOR_TIMEOUT 300)
include(\"${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# quor_exported_library(<target> <output name> MAP <version script> EXPORTS <symbol>...)
#   Makes a shared library target of hidden symbols but for those its version script lists, and with
#   tests a test <lower-case name>_exports_only that it shows exactly EXPORTS (in sorted order).
function(quor_exported_library target name)
  cmake_parse_arguments(Q "" "MAP" "EXPORTS" ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON LINK_DEPENDS ${Q_MAP})
  target_compile_options(${target} PRIVATE ${QUOR_WARNINGS})
  target_link_options(${target} PRIVATE -Wl,--version-script=${Q_MAP})
  if(QUOR_TESTS)
    string(TOLOWER ${name} test)
    list(SORT Q_EXPORTS)
    string(JOIN " " expected ${Q_EXPORTS})
    add_test(NAME ${test}_exports_only COMMAND bash -c
      "test \"$(nm -D --defined-only '$<TARGET_FILE:${target}>' | awk '{print $3}' | sort | xargs)\" = '${expected}'")
  endif()
endfunction()
