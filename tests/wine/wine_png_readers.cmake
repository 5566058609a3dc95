# The PNG reader of the Windows build (the Windows Imaging Component) against
# the Linux build's (libpng): the same pictures, indices, palettes, pixels
# and refusals from the sample's PNG files as extract writes them (with and
# without --transparent), PNG files of every kind as Pillow, ImageMagick and
# a hand-made writer save them (tests/support/png_kinds.py: palettes of 1 to
# 8 bits, grey, RGB, alpha, colour keys, interlaced, pictures edited and
# saved again as inject takes them), the hostile files and the reader's
# fuzz regressions.
include(${CMAKE_CURRENT_LIST_DIR}/wine_common.cmake)

set(work ${CASE_DIR})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/inputs/kinds ${work}/inputs/hostile ${work}/inputs/regressions)
function(run_checked)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${work} OUTPUT_QUIET ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "${ARGN} failed (${rc}): ${err}")
  endif()
endfunction()
run_checked(${LINUX_CLI} extract -q --format png --out inputs/sample ${DRIVE_Q}/DATA.0)
run_checked(${LINUX_CLI} extract -q --format png --transparent --set 6-8 --out
            inputs/transparent ${DRIVE_Q}/DATA.0)
run_checked(/usr/bin/python3 ${SOURCE_DIR}/tests/support/png_kinds.py inputs/kinds
            inputs/sample/items/ITEM_01.PNG inputs/transparent/soldiers/KV10100_01_001.PNG
            inputs/sample/events/EV001.PNG inputs/transparent/field/FIELD_01_01_01.PNG)
foreach(kind splt-claim ztxt big-png big-rgba)
  run_checked(/usr/bin/python3 ${SOURCE_DIR}/tests/support/hostile_pictures.py ${kind}
              inputs/hostile/${kind}.png inputs/sample/events/EV001.PNG 20)
endforeach()
file(GLOB regressions ${SOURCE_DIR}/fuzz/regressions/picture_file_fuzz/*)
file(COPY ${regressions} DESTINATION ${work}/inputs/regressions)

execute_process(COMMAND ${LINUX_DUMP} inputs WORKING_DIRECTORY ${work}
                OUTPUT_FILE ${work}/linux.txt RESULT_VARIABLE linux_rc)
execute_process(COMMAND ${WINE} ${WINDOWS_DUMP} inputs WORKING_DIRECTORY ${work}
                INPUT_FILE /dev/null OUTPUT_FILE ${work}/windows.txt ERROR_FILE ${work}/windows.err
                RESULT_VARIABLE windows_rc)
file(READ ${work}/linux.txt linux)
file(READ ${work}/windows.txt windows)
string(REPLACE "\r\n" "\n" windows "${windows}")
if(NOT linux_rc STREQUAL "0" OR NOT windows_rc STREQUAL "0")
  message(FATAL_ERROR "the dumps ended with ${linux_rc} (Linux) and ${windows_rc} (Windows)")
endif()
if(NOT windows STREQUAL linux)
  file(WRITE ${work}/windows-lf.txt "${windows}")
  execute_process(COMMAND diff ${work}/linux.txt ${work}/windows-lf.txt OUTPUT_VARIABLE diff)
  message(FATAL_ERROR "the readers differ (< Linux, > Windows):\n${diff}")
endif()
# Not two readers wrong alike: the palettes at 4 and 8 bits are indices.
foreach(bits 4 8)
  if(NOT windows MATCHES "kinds/palette-${bits}.png: 13 x 7, indexed, ${bits} bits, opaque")
    message(FATAL_ERROR "palette-${bits}.png is not read as ${bits}-bit indices")
  endif()
endforeach()
string(REGEX MATCHALL "\n" lines "${linux}")
list(LENGTH lines count)
message("${count} files, the same pictures through both readers")
