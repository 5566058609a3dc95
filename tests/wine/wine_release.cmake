cmake_minimum_required(VERSION 3.20)
# The release archive as a Windows user gets it: unpacked, it holds the two
# programs and the README in one folder; each program imports only DLLs
# that every Windows has, and runs from there.
include(${CMAKE_CURRENT_LIST_DIR}/wine_common.cmake)

file(REMOVE_RECURSE ${CASE_DIR})
file(MAKE_DIRECTORY ${CASE_DIR})
file(ARCHIVE_EXTRACT INPUT ${ZIP} DESTINATION ${CASE_DIR})
get_filename_component(folder ${ZIP} NAME)
string(REGEX REPLACE "\\.zip$" "" folder "${folder}")
file(GLOB_RECURSE unpacked RELATIVE ${CASE_DIR} ${CASE_DIR}/*)
list(SORT unpacked)
set(expected ${folder}/README.txt ${folder}/orvalis-extract.exe ${folder}/orvalis.exe)
if(NOT unpacked STREQUAL expected)
  message(FATAL_ERROR "${ZIP} holds ${unpacked}, not ${expected}")
endif()

# bcrypt.dll (the system's cryptography, for SHA-256) is in every Windows since Vista.
set(system_dlls KERNEL32.dll msvcrt.dll SHELL32.dll ole32.dll bcrypt.dll)
foreach(program orvalis orvalis-extract)
  execute_process(COMMAND ${OBJDUMP} -p ${CASE_DIR}/${folder}/${program}.exe
                  OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
  foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    if(NOT dll IN_LIST system_dlls)
      message(FATAL_ERROR "${program}.exe imports ${dll}, which not every Windows has")
    endif()
  endforeach()
endforeach()

execute_process(COMMAND ${WINE} ${CASE_DIR}/${folder}/orvalis.exe --version
                INPUT_FILE /dev/null OUTPUT_VARIABLE version ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc STREQUAL "0" OR NOT version MATCHES "^orvalis ${VERSION}\r?\n$")
  message(FATAL_ERROR "orvalis.exe --version: status ${rc}, '${version}' ${err}")
endif()
# The interactive tool from the archive, ended at its first prompt by 0.
file(WRITE ${CASE_DIR}/answers "q\r\n0\r\n")
execute_process(COMMAND ${WINE} ${CASE_DIR}/${folder}/orvalis-extract.exe
                WORKING_DIRECTORY ${CASE_DIR} INPUT_FILE ${CASE_DIR}/answers
                OUTPUT_VARIABLE dialogue RESULT_VARIABLE rc)
if(NOT rc STREQUAL "0" OR NOT dialogue MATCHES "Image Extractor v${VERSION}")
  message(FATAL_ERROR "orvalis-extract.exe from the archive: status ${rc}")
endif()
file(READ ${CASE_DIR}/${folder}/README.txt readme)
file(READ ${CASE_DIR}/${folder}/README.txt readme_hex HEX)
string(FIND "${readme_hex}" "0d0a" crlf)
if(NOT readme MATCHES "Orvalis picture extractor ${VERSION} for Windows" OR crlf EQUAL -1)
  message(FATAL_ERROR "README.txt is not the Windows README of ${VERSION} with CR LF line ends")
endif()
message("${ZIP}: ${expected}, system DLLs only, both programs run")
