cmake_minimum_required(VERSION 3.20)
# One run of orvalis.exe under wine, checked against the Linux build's
# orvalis given the same arguments on the same source (see cli_cases.cmake):
#   - the exit status, exactly (and STATUS, when the case names one);
#   - standard output and standard error, the same text but for path
#     separators: Windows's with CR LF as LF, every backslash (and the JSON
#     escape of one) as a slash, and its SOURCE as Linux's;
#   - the files written (COMPARE: files or folders, relative to the run's
#     folder), byte for byte; a JSON document the same text as above;
#   - each EXPECT fragment (text) in Windows's standard output or error.
# ARGS is the Linux command line, "|" between arguments; the Windows one is
# the same with each slash a backslash, @SOURCE@ standing for each side's
# SOURCE (LINUX_SOURCE, WINDOWS_SOURCE; none when both are empty). PREPARE
# (a Linux orvalis command line, "|" between arguments) runs first in both
# folders. HIDE_DRIVE_Q: the Windows run sees the q: drive's folder empty
# (a tmpfs over it in a mount namespace of its own). NO_TEXT: the output is
# not compared (the two systems name what they found in words of their
# own), only the EXPECT fragments looked for. WINDOWS_ONLY: no Linux run;
# the status and the fragments are checked. SPOIL (full, read-only): both
# runs see the folder `out` of their run's folder spoilt, in a mount
# namespace of their own: a tmpfs of 64 KiB (16 pages, so that the 17th
# file finds the disk full) or a read-only bind mount; what the run left in
# it is copied to `kept` before the namespace ends. The Windows run then has
# a wineserver of its own (the persistent one, outside, would see neither
# mount: it renames files), over an overlay of the prefix that takes its
# writes. How many files fit before the disk is full depends on the
# moment each writer takes its pages, on either system: for a full disk
# each side's message must name the first file not kept (KEPT_SET: the set
# folder below `kept`), no space left on device, and every Windows file kept
# must be the same bytes as in REFERENCE (a folder PREPARE writes), in place
# of the text and the files compared. SAYS: "Windows words|Linux words", the reason the system gives on
# Windows where Linux's differs (wine answers a read-only mount with access
# denied, not with the write protection a Windows medium reports).
include(${CMAKE_CURRENT_LIST_DIR}/wine_common.cmake)

set(linux_dir ${CASE_DIR}/linux)
set(windows_dir ${CASE_DIR}/windows)
file(REMOVE_RECURSE ${linux_dir} ${windows_dir})
file(MAKE_DIRECTORY ${linux_dir} ${windows_dir})

string(REPLACE "|" ";" args "${ARGS}")
set(linux_args)
set(windows_args)
foreach(arg IN LISTS args)
  if(arg STREQUAL "@SOURCE@")
    if(NOT LINUX_SOURCE STREQUAL "")
      list(APPEND linux_args "${LINUX_SOURCE}")
    endif()
    if(NOT WINDOWS_SOURCE STREQUAL "")
      list(APPEND windows_args "${WINDOWS_SOURCE}")
    endif()
    continue()
  endif()
  list(APPEND linux_args "${arg}")
  string(REPLACE "/" "\\" arg "${arg}")
  list(APPEND windows_args "${arg}")
endforeach()

if(NOT PREPARE STREQUAL "")
  string(REPLACE "|" ";" prepare "${PREPARE}")
  foreach(dir ${linux_dir} ${windows_dir})
    execute_process(COMMAND ${LINUX_CLI} ${prepare} WORKING_DIRECTORY ${dir}
                    OUTPUT_QUIET ERROR_VARIABLE prepare_err RESULT_VARIABLE rc)
    if(NOT rc STREQUAL "0")
      message(FATAL_ERROR "preparing with ${prepare} failed (${rc}): ${prepare_err}")
    endif()
  endforeach()
endif()

execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(namespace unshare --mount --propagation private)
if(NOT uid STREQUAL "0")
  list(APPEND namespace --map-root-user)
endif()
set(spoil_setup "")
if(SPOIL STREQUAL "full")
  set(spoil_setup "mount -t tmpfs -o size=64k orvalis-full out")
elseif(SPOIL STREQUAL "read-only")
  set(spoil_setup "mount --bind out out && mount -o remount,bind,ro out")
endif()
set(linux_command ${LINUX_CLI} ${linux_args})
set(windows_command ${WINE} ${WINDOWS_CLI} ${windows_args})
if(NOT spoil_setup STREQUAL "")
  foreach(dir ${linux_dir} ${windows_dir})
    file(MAKE_DIRECTORY ${dir}/out ${dir}/kept)
  endforeach()
  set(spoilt "${spoil_setup} || exit 125\n\"$@\" </dev/null\nstatus=$?\ncp -a out/. kept/\n")
  set(linux_command ${namespace} sh -c "${spoilt}exit $status" sh ${linux_command})
  # The prefix's own changes go to a tmpfs of the case's (not over /tmp,
  # which may hold the build itself).
  file(MAKE_DIRECTORY ${CASE_DIR}/overlay)
  set(wine_own "mount -t tmpfs orvalis-wine $2 && mkdir $2/upper $2/work && \
mount -t overlay orvalis-prefix -o lowerdir=$1,upperdir=$2/upper,workdir=$2/work $1 \
|| exit 125\nshift 2\n")
  set(windows_command
      ${namespace} sh -c "${wine_own}${spoilt}${WINESERVER} -k\n${WINESERVER} -w\nexit $status"
      sh ${PREFIX} ${CASE_DIR}/overlay ${windows_command})
endif()
if(HIDE_DRIVE_Q)
  set(windows_command ${namespace} sh -c
                      "mount -t tmpfs orvalis-hidden \"$1\" || exit 125\nshift\nexec \"$@\"" sh
                      ${DRIVE_Q} ${windows_command})
endif()
if(WINDOWS_ONLY)
  file(WRITE ${CASE_DIR}/linux.out "")
  file(WRITE ${CASE_DIR}/linux.err "")
else()
  execute_process(COMMAND ${linux_command} WORKING_DIRECTORY ${linux_dir}
                  INPUT_FILE /dev/null OUTPUT_FILE ${CASE_DIR}/linux.out
                  ERROR_FILE ${CASE_DIR}/linux.err RESULT_VARIABLE linux_status)
endif()


execute_process(COMMAND ${windows_command} WORKING_DIRECTORY ${windows_dir}
                INPUT_FILE /dev/null OUTPUT_FILE ${CASE_DIR}/windows.out
                ERROR_FILE ${CASE_DIR}/windows.err RESULT_VARIABLE windows_status)
if(windows_status STREQUAL "125" OR linux_status STREQUAL "125")
  message(FATAL_ERROR "the case needs a mount namespace (unshare) and mounts in it")
endif()

# Windows's text as Linux's: line ends, separators and the source named.
function(as_linux_text text out)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\\\\" "/" text "${text}")
  string(REPLACE "\\" "/" text "${text}")
  string(REPLACE "\\" "/" windows_source "${WINDOWS_SOURCE}")
  if(NOT windows_source STREQUAL LINUX_SOURCE AND NOT windows_source STREQUAL "")
    # A drive (q:) where it stands as a word, not inside one ("battle:").
    string(REGEX REPLACE "(^|[ \"\n])${windows_source}" "\\1${LINUX_SOURCE}" text "${text}")
  endif()
  if(NOT SAYS STREQUAL "")
    string(REPLACE "|" ";" says "${SAYS}")
    list(GET says 0 windows_words)
    list(GET says 1 linux_words)
    string(REPLACE "${windows_words}" "${linux_words}" text "${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(faults)
if(NOT WINDOWS_ONLY AND NOT windows_status STREQUAL linux_status)
  list(APPEND faults "exit status ${windows_status} on Windows, ${linux_status} on Linux")
endif()
if(NOT STATUS STREQUAL "" AND NOT windows_status STREQUAL STATUS)
  list(APPEND faults "exit status ${windows_status}, expected ${STATUS}")
endif()
set(windows_text "")
foreach(stream out err)
  file(READ ${CASE_DIR}/linux.${stream} linux_text)
  file(READ ${CASE_DIR}/windows.${stream} raw)
  string(APPEND windows_text "${raw}")
  as_linux_text("${raw}" windows)
  if(NOT NO_TEXT AND NOT WINDOWS_ONLY AND NOT windows STREQUAL linux_text)
    list(APPEND faults "standard ${stream}put differs:\n--- Windows (as Linux text)\n${windows}\n\
--- Linux\n${linux_text}")
  endif()
endforeach()
string(REPLACE "|" ";" fragments "${EXPECT}")
foreach(fragment IN LISTS fragments)
  string(FIND "${windows_text}" "${fragment}" at)
  if(at EQUAL -1)
    list(APPEND faults "Windows's output lacks '${fragment}'")
  endif()
endforeach()

# The files at `item` below dir (it, or those below it when a folder), by
# their paths below dir, sorted.
function(files_at out dir item)
  set(names)
  if(IS_DIRECTORY ${dir}/${item})
    file(GLOB_RECURSE names RELATIVE ${dir} ${dir}/${item}/*)
  elseif(EXISTS ${dir}/${item})
    set(names ${item})
  endif()
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# The files, by their paths below each run's folder.
set(compared 0)
string(REPLACE "|" ";" compare "${COMPARE}")
foreach(item IN LISTS compare)
  files_at(names ${linux_dir} ${item})
  files_at(windows_names ${windows_dir} ${item})
  names_apart(apart "${names}" "${windows_names}")
  if(NOT apart STREQUAL "")
    list(APPEND faults "${item}: ${apart}")
    continue()
  endif()
  list(LENGTH names count)
  math(EXPR compared "${compared} + ${count}")
  set(documents ${names})
  list(FILTER documents INCLUDE REGEX "\\.json$")
  list(FILTER names EXCLUDE REGEX "\\.json$")
  bytes_apart(differing ${linux_dir} ${windows_dir} "${names}")
  foreach(name IN LISTS documents)
    file(READ ${linux_dir}/${name} a)
    file(READ ${windows_dir}/${name} b)
    as_linux_text("${b}" b)
    if(NOT a STREQUAL b)
      list(APPEND differing ${name})
    endif()
  endforeach()
  if(differing)
    list(APPEND faults "files with other bytes than Linux's: ${differing}")
  endif()
  if(count EQUAL 0)
    list(APPEND faults "${item}: written on neither system")
  endif()
endforeach()

# A full disk: the files kept, whole, and the first one not kept named.
if(SPOIL STREQUAL "full")
  foreach(side linux windows)
    file(GLOB kept RELATIVE ${${side}_dir}/kept/${KEPT_SET} ${${side}_dir}/kept/${KEPT_SET}/*)
    list(LENGTH kept count)
    list(SORT kept)
    list(TRANSFORM kept PREPEND ${KEPT_SET}/)
    if(side STREQUAL "windows")
      bytes_apart(differing ${${side}_dir}/kept ${${side}_dir}/${REFERENCE} "${kept}")
      if(differing)
        list(APPEND faults "files kept with other bytes than the reference's: ${differing}")
      endif()
    endif()
    file(READ ${CASE_DIR}/${side}.err said)
    as_linux_text("${said}" said)
    math(EXPR next "${count}")
    string(LENGTH "${next}" digits)
    math(EXPR pad "3 - ${digits}")
    string(REPEAT "0" ${pad} zeros)
    string(FIND "${said}" "out/${KEPT_SET}/FACE_${zeros}${next}.BMP: No space left on device" at)
    if(at EQUAL -1)
      list(APPEND faults "${side}: ${count} files kept, and FACE_${zeros}${next}.BMP not said to "
                         "find the disk full:\n${said}")
    endif()
  endforeach()
endif()

if(faults)
  list(JOIN faults "\n" report)
  message(FATAL_ERROR "${CASE_DIR}:\n${report}")
endif()
message("status ${windows_status}, ${compared} files, output and files as on Linux")
