# Setup (and, with -DSTOP=1, cleanup) of the wine tests; see CMakeLists.txt.
include(${CMAKE_CURRENT_LIST_DIR}/wine_common.cmake)

if(STOP)
  wine_quiet(${WINESERVER} -k)
  return()
endif()

# A left-over server of an interrupted run would keep the old drive links.
wine_quiet(${WINESERVER} -k)

# The prefix first: a drive link made before it exists hangs wine for minutes.
if(NOT EXISTS ${PREFIX}/system.reg)
  file(REMOVE_RECURSE ${PREFIX})
  get_filename_component(wine_dir ${PREFIX} DIRECTORY)
  execute_process(COMMAND ${WINE} wineboot -i INPUT_FILE /dev/null
                  OUTPUT_FILE ${wine_dir}/wineboot.log ERROR_FILE ${wine_dir}/wineboot.log
                  RESULT_VARIABLE rc)
  wine_quiet(${WINESERVER} -w)  # the registry is written when the server ends
  if(NOT rc STREQUAL "0" OR NOT EXISTS ${PREFIX}/system.reg)
    file(READ ${wine_dir}/wineboot.log boot_log)
    message(FATAL_ERROR "wineboot -i failed (${rc}):\n${boot_log}")
  endif()
endif()

# The archive, written by the Linux build's sample writer (when the end-to-end
# tests are configured).
file(REMOVE_RECURSE ${DRIVE_Q} ${DRIVE_R})
file(MAKE_DIRECTORY ${DRIVE_Q} ${DRIVE_R})
if(NOT MKSAMPLE STREQUAL "")
  execute_process(COMMAND ${MKSAMPLE} ${DRIVE_Q} OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc STREQUAL "0" OR NOT EXISTS ${DRIVE_Q}/DATA.0)
    message(FATAL_ERROR "${MKSAMPLE} ${DRIVE_Q} failed (${rc})")
  endif()
endif()

set(dosdevices ${PREFIX}/dosdevices)
file(REMOVE ${dosdevices}/q: ${dosdevices}/r: ${dosdevices}/m: ${dosdevices}/s: ${dosdevices}/e:
     ${dosdevices}/e::)
file(CREATE_LINK ${DRIVE_Q} ${dosdevices}/q: SYMBOLIC)
file(CREATE_LINK ${DRIVE_R} ${dosdevices}/r: SYMBOLIC)

# For the command-line tool's tests (when a Linux orvalis is given), in
# SOURCES: the sample as an ISO 9660 image made by xorriso, the sample with
# random pixels and its pictures as BMP and PNG files (edited pictures for
# inject, every one changed). Drives: s: a disc drive holding DATA.0 (a
# hard link to q:'s), e: a drive whose folder is empty and whose raw device
# is the image (as a disc whose file system does not show DATA.0).
if(NOT CLI STREQUAL "" AND NOT MKSAMPLE STREQUAL "")
  file(REMOVE_RECURSE ${SOURCES} ${DRIVE_S} ${DRIVE_E})
  file(MAKE_DIRECTORY ${SOURCES}/random ${DRIVE_S} ${DRIVE_E})
  file(CREATE_LINK ${DRIVE_Q}/DATA.0 ${DRIVE_S}/DATA.0 COPY_ON_ERROR)
  foreach(step
      "xorriso|-as|mkisofs|-quiet|-V|ORVALIS|-o|${SOURCES}/sample.iso|${DRIVE_Q}"
      "${MKSAMPLE}|--random-pixels|1|${SOURCES}/random"
      "${CLI}|extract|-q|--out|${SOURCES}/edits-bmp|${SOURCES}/random/DATA.0"
      "${CLI}|extract|-q|--format|png|--out|${SOURCES}/edits-png|${SOURCES}/random/DATA.0")
    string(REPLACE "|" ";" command "${step}")
    execute_process(COMMAND ${command} OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc STREQUAL "0")
      message(FATAL_ERROR "${command} failed (${rc}): ${err}")
    endif()
  endforeach()
  file(CREATE_LINK ${DRIVE_S} ${dosdevices}/s: SYMBOLIC)
  file(CREATE_LINK ${DRIVE_E} ${dosdevices}/e: SYMBOLIC)
  file(CREATE_LINK ${SOURCES}/sample.iso ${dosdevices}/e:: SYMBOLIC)
  # The drive's type is read when wine's services start: set before they do.
  wine_quiet(${WINE} reg add "HKLM\\Software\\Wine\\Drives" /v s: /t REG_SZ /d cdrom /f)
  if(NOT rc STREQUAL "0")
    message(FATAL_ERROR "wine reg add failed (${rc})")
  endif()
  wine_quiet(${WINESERVER} -k)
  wine_quiet(${WINESERVER} -w)
endif()

# One persistent server for the whole run; without it every wine run waits
# seconds for the previous server to linger out.
wine_quiet(${WINESERVER} -p)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "wineserver -p failed (${rc})")
endif()
# Start wine's services now, on /dev/null, rather than inside the first test.
wine_quiet(${WINE} cmd.exe /c exit 0)
if(NOT rc STREQUAL "0")
  message(FATAL_ERROR "wine cannot run cmd.exe (${rc})")
endif()
