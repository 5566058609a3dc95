# The decoding core (image/, extract/) knows no front end and prints nothing:
# fails when any of its files includes a header of console/ or cli/ (or of
# gallery/), when image/ includes a header of extract/ (pictures know nothing
# of the archive) or of io/ (pictures are bytes in memory), when io/ (the
# files written safely, below them all) includes a header of any other
# folder of the tool, or when any of them writes to standard output or standard error
# (printf, puts, putchar, perror, std::cout, std::cerr, std::clog, or stdout
# or stderr named); and when inject/ or gallery/ includes a header of cli/
# or console/.
#   cmake -DSOURCE_DIR=<source tree> -P layering.cmake
file(GLOB_RECURSE core_files ${SOURCE_DIR}/image/* ${SOURCE_DIR}/extract/* ${SOURCE_DIR}/io/*)
set(word_start "(^|[^A-Za-z0-9_])")
set(printing "${word_start}(printf|vprintf|puts|putchar|perror)[ \t]*\\(|std::(cout|cerr|clog)")
string(APPEND printing "|${word_start}(stdout|stderr)([^A-Za-z0-9_]|$)")
set(found "")
set(printed "")
# Appends to `out` each line of `file` that matches `regex`, after its name.
function(note_lines out file relative regex)
  file(STRINGS ${file} lines REGEX "${regex}")
  set(text "${${out}}")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(APPEND text "  ${relative}: ${line}\n")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
foreach(file ${core_files})
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
  note_lines(found ${file} ${relative} "^[ \t]*#[ \t]*include[ \t]*[\"<](console|cli|gallery)/")
  if(relative MATCHES "^image/")
    note_lines(found ${file} ${relative} "^[ \t]*#[ \t]*include[ \t]*[\"<](extract|io)/")
  endif()
  if(relative MATCHES "^io/")
    note_lines(found ${file} ${relative}
               "^[ \t]*#[ \t]*include[ \t]*[\"<](image|extract|inject)/")
  endif()
  note_lines(printed ${file} ${relative} "${printing}")
endforeach()
# inject/ and gallery/ are engines the command-line tool lends its words to:
# neither includes a header of a front end.
file(GLOB_RECURSE engine_files ${SOURCE_DIR}/inject/* ${SOURCE_DIR}/gallery/*)
foreach(file ${engine_files})
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
  note_lines(found ${file} ${relative} "^[ \t]*#[ \t]*include[ \t]*[\"<](console|cli)/")
endforeach()
list(LENGTH core_files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no files in ${SOURCE_DIR}/image, ${SOURCE_DIR}/extract or ${SOURCE_DIR}/io")
endif()
if(NOT found STREQUAL "")
  message(FATAL_ERROR
          "the decoding core, inject/ or gallery/ includes front-end headers, image/ extract/ or io/ headers, or io/ "
          "headers of the tool above it:\n${found}")
endif()
if(NOT printed STREQUAL "")
  message(FATAL_ERROR "the decoding core prints:\n${printed}")
endif()
message(STATUS "${count} files of image/, extract/ and io/ include no front-end header and print "
               "nothing;\n   image/ includes no header of extract/ or io/, io/ none of the tool above it")
