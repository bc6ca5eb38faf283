# Compiles one source for its diagnostics only (cmake -P), for tests that a source must or must not
# build. Variables: COMPILER, SOURCE, INCLUDE (one directory), DEFINE (optional macro), and for a
# source that must fail EXPECT_0, EXPECT_1, ...: regular expressions the compiler's output must all
# match, so that a failure for another reason does not pass.
set(args -std=c++20 -fsyntax-only -I${INCLUDE})
set(what ${SOURCE})
if(DEFINE)
  list(APPEND args -D${DEFINE})
  string(APPEND what " with ${DEFINE}")
endif()
execute_process(COMMAND ${COMPILER} ${args} ${SOURCE}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(SUBSTRING "${output}" 0 8000 shown)  # template diagnostics run to megabytes

if(NOT DEFINED EXPECT_0)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} must compile but did not:\n${shown}")
  endif()
  return()
endif()
if(result EQUAL 0)
  message(FATAL_ERROR "${what} must not compile, but did")
endif()
set(i 0)
while(DEFINED EXPECT_${i})
  if(NOT output MATCHES "${EXPECT_${i}}")
    message(FATAL_ERROR "${what} failed without \"${EXPECT_${i}}\":\n${shown}")
  endif()
  math(EXPR i "${i} + 1")
endwhile()
