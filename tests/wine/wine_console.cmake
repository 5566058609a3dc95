cmake_minimum_required(VERSION 3.20)
# orvalis.exe on a console: run under a terminal (script(1)), wine gives it
# a console, which shows what the tool writes with WriteConsoleW on the
# terminal as UTF-8. The progress line (its count rewritten in place, each
# line cleared to its end with ESC [ K) and a folder named in Japanese must
# come through as typed; UTF-8 bytes written to the console as bytes would
# show in its code page instead.
include(${CMAKE_CURRENT_LIST_DIR}/wine_common.cmake)

file(REMOVE_RECURSE ${CASE_DIR})
file(MAKE_DIRECTORY ${CASE_DIR})
set(command "'${WINE}' '${WINDOWS_CLI}' extract --set items,soldiers --out 写真 '${ARCHIVE}'")
execute_process(COMMAND script -q -e -c "${command}" /dev/null WORKING_DIRECTORY ${CASE_DIR}
                INPUT_FILE /dev/null OUTPUT_FILE ${CASE_DIR}/terminal ERROR_FILE ${CASE_DIR}/errors
                RESULT_VARIABLE rc)
file(READ ${CASE_DIR}/terminal shown HEX)
string(HEX "129 files, " total)
string(ASCII 27 escape)
string(HEX "${escape}[K" clear)
string(HEX "items: 25 files in 写真\\items" summary)
set(faults)
if(NOT rc STREQUAL "0")
  list(APPEND faults "status ${rc}")
endif()
foreach(part total clear summary)
  string(FIND "${shown}" "${${part}}" at)
  if(at EQUAL -1)
    list(APPEND faults "the terminal did not show the ${part}")
  endif()
endforeach()
if(faults)
  file(READ ${CASE_DIR}/terminal text)
  list(JOIN faults "; " report)
  message(FATAL_ERROR "${report}:\n${text}")
endif()
message("the console showed the progress line and the Japanese folder as typed")
