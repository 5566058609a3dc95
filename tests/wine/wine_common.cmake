# The environment of every wine run of the tests: our own prefix, no debug
# channels, no display, and no offer to install Mono or Gecko.
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")
set(ENV{LC_ALL} "C.UTF-8")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

# wine's own services inherit the standard streams of the program that starts
# them and keep them open; every stream of a wine run is therefore a file,
# never a pipe that a reader would wait on.
function(wine_quiet)
  execute_process(COMMAND ${ARGN} INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_FILE /dev/null
                  RESULT_VARIABLE rc)
  set(rc "${rc}" PARENT_SCOPE)
endfunction()

# The names only one of two sorted lists holds, as one line into `out`; ""
# when both lists are the same.
function(names_apart out linux_names windows_names)
  set(text "")
  if(NOT "${linux_names}" STREQUAL "${windows_names}")
    set(only_windows ${windows_names})
    set(only_linux ${linux_names})
    if(linux_names)
      list(REMOVE_ITEM only_windows ${linux_names})
    endif()
    if(windows_names)
      list(REMOVE_ITEM only_linux ${windows_names})
    endif()
    set(text "only on Windows: ${only_windows}; only on Linux: ${only_linux}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Of the files `names` (relative paths), those whose bytes below linux_dir
# and below windows_dir differ, into `out`.
function(bytes_apart out linux_dir windows_dir names)
  set(differing)
  foreach(name IN LISTS names)
    file(SHA256 ${linux_dir}/${name} a)
    file(SHA256 ${windows_dir}/${name} b)
    if(NOT a STREQUAL b)
      list(APPEND differing ${name})
    endif()
  endforeach()
  set(${out} ${differing} PARENT_SCOPE)
endfunction()
