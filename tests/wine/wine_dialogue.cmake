# One end-to-end run of the Windows tool under wine, checked against the
# Linux build run on the same archive with the same answers:
#   - the exit status, exactly (and STATUS, when the case names one);
#   - the console bytes: Linux's with every LF as CR LF (text mode), and
#     containing each EXPECT fragment (hex bytes, comma-separated) and the
#     line "done > NAME" CR LF for each NAME in DONE (comma-separated);
#   - the files written: the same names, byte for byte.
# Drives, for both: q holds DATA.0, r is empty, anything else does not exist.
# A case with WRITES_FILES=ON must also write at least one file.
include(${CMAKE_CURRENT_LIST_DIR}/wine_common.cmake)

set(linux_dir ${CASE_DIR}/linux)
set(windows_dir ${CASE_DIR}/windows)
file(REMOVE_RECURSE ${linux_dir} ${windows_dir})
file(MAKE_DIRECTORY ${linux_dir} ${windows_dir})

# The Linux tool opens /mnt/<letter>/DATA.0: give it a private /mnt.
set(mount_script [=[
mount -t tmpfs orvalis-reference /mnt && mkdir /mnt/q /mnt/r &&
  mount --bind "$1" /mnt/q && mount --bind "$2" /mnt/r || exit 125
shift 2
exec "$@"
]=])
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(namespace unshare --mount --propagation private)
if(NOT uid STREQUAL "0")
  list(APPEND namespace --map-root-user)
endif()
execute_process(COMMAND ${namespace} sh -c "${mount_script}" sh ${DRIVE_Q} ${DRIVE_R} ${REFERENCE}
                WORKING_DIRECTORY ${linux_dir} INPUT_FILE ${CASE_DIR}/linux.in
                OUTPUT_FILE ${CASE_DIR}/linux.out ERROR_FILE ${CASE_DIR}/linux.err
                RESULT_VARIABLE linux_status)
if(linux_status STREQUAL "125")
  message(FATAL_ERROR "the Linux reference needs a mount namespace (unshare) for its drives")
endif()

execute_process(COMMAND ${WINE} ${EXTRACT}
                WORKING_DIRECTORY ${windows_dir} INPUT_FILE ${CASE_DIR}/windows.in
                OUTPUT_FILE ${CASE_DIR}/windows.out ERROR_FILE ${CASE_DIR}/windows.err
                RESULT_VARIABLE windows_status)

set(faults)

# Status.
if(NOT windows_status STREQUAL linux_status)
  list(APPEND faults "exit status ${windows_status} on Windows, ${linux_status} on Linux")
endif()
file(READ ${CASE_DIR}/windows.err windows_err)
if(NOT windows_err STREQUAL "")
  list(APPEND faults "standard error not empty:\n${windows_err}")
endif()

# Console bytes, as "xx " per byte: a match of such text is always byte-aligned.
function(spaced_hex path out)
  file(READ ${path} hex HEX)
  string(REGEX REPLACE "(..)" "\\1 " hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()
spaced_hex(${CASE_DIR}/windows.out windows_out)
spaced_hex(${CASE_DIR}/linux.out linux_out)
string(REPLACE "0a " "0d 0a " expected_out "${linux_out}")
if(NOT windows_out STREQUAL expected_out)
  # The first differing byte, by halving.
  string(LENGTH "${windows_out}" wl)
  string(LENGTH "${expected_out}" el)
  set(low 0)
  if(wl LESS el)
    math(EXPR high "${wl} / 3")
  else()
    math(EXPR high "${el} / 3")
  endif()
  while(low LESS high)
    math(EXPR mid "(${low} + ${high} + 1) / 2")
    math(EXPR chars "${mid} * 3")
    string(SUBSTRING "${windows_out}" 0 ${chars} a)
    string(SUBSTRING "${expected_out}" 0 ${chars} b)
    if(a STREQUAL b)
      set(low ${mid})
    else()
      math(EXPR high "${mid} - 1")
    endif()
  endwhile()
  set(from 0)
  if(low GREATER 8)
    math(EXPR from "${low} - 8")
  endif()
  math(EXPR chars "${from} * 3")
  string(SUBSTRING "${windows_out}" ${chars} 72 got)
  string(SUBSTRING "${expected_out}" ${chars} 72 want)
  list(APPEND faults "console bytes differ from Linux's (LF as CR LF) at byte ${low}; from byte \
${from}:\n  Windows ${got}\n  wanted  ${want}")
endif()

# Files.
file(GLOB linux_files RELATIVE ${linux_dir} ${linux_dir}/*)
file(GLOB windows_files RELATIVE ${windows_dir} ${windows_dir}/*)
list(SORT linux_files)
list(SORT windows_files)
list(LENGTH linux_files file_count)
names_apart(apart "${linux_files}" "${windows_files}")
if(NOT apart STREQUAL "")
  list(APPEND faults "files differ: ${apart}")
else()
  bytes_apart(differing ${linux_dir} ${windows_dir} "${linux_files}")
  if(differing)
    list(APPEND faults "files with other bytes than Linux's: ${differing}")
  endif()
endif()

# The case's own expectations.
if(NOT STATUS STREQUAL "" AND NOT windows_status STREQUAL STATUS)
  list(APPEND faults "exit status ${windows_status}, expected ${STATUS}")
endif()
if(WRITES_FILES AND file_count EQUAL 0)
  list(APPEND faults "no files written")
endif()
string(REPLACE "," ";" fragments "${EXPECT}")
string(REPLACE "," ";" done_names "${DONE}")
foreach(name IN LISTS done_names)
  string(HEX "done > ${name}\r\n" line)
  list(APPEND fragments ${line})
endforeach()
foreach(fragment IN LISTS fragments)
  string(TOLOWER "${fragment}" fragment)
  string(REGEX REPLACE "(..)" "\\1 " fragment "${fragment}")
  string(FIND "${windows_out}" "${fragment}" at)
  if(at EQUAL -1)
    list(APPEND faults "console bytes lack ${fragment}")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n" report)
  message(FATAL_ERROR "${CASE_DIR}:\n${report}")
endif()
message("status ${windows_status}, ${file_count} files, console and files as on Linux")
