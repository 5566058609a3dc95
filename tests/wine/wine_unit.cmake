# One shard of the unit tests under wine. Passes only on exit status 0 with
# GoogleTest's own PASSED line (a crash under wine ends with 3 or 5).
include(${CMAKE_CURRENT_LIST_DIR}/wine_common.cmake)
set(ENV{GTEST_TOTAL_SHARDS} ${SHARDS})
set(ENV{GTEST_SHARD_INDEX} ${SHARD})
set(ENV{GTEST_COLOR} no)
execute_process(COMMAND ${WINE} ${PROGRAM} INPUT_FILE /dev/null OUTPUT_FILE ${LOG}
                ERROR_FILE ${LOG} RESULT_VARIABLE rc)
file(READ ${LOG} log)
message("${log}")
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "orvalis_tests.exe ended with status ${rc}")
endif()
if(NOT log MATCHES "\\[  PASSED  \\] [0-9]+ test")
  message(FATAL_ERROR "orvalis_tests.exe did not report its tests as passed")
endif()
