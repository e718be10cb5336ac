# Run as a test:
#   cmake -DROOT=<folder> -DLAYERS=<rules> -P CheckLayers.cmake
# Each rule is "folder:allowed|allowed|...", rules separated by commas: every
# source file under ROOT/folder may include, by a quoted path, only the
# folders under ROOT that its rule allows (itself included). Paths whose
# first part is no folder of ROOT (a library's own headers, "SDL/...") are
# not ours to check. An include that goes up or sideways fails the test with
# the file and line.
if(NOT ROOT OR NOT LAYERS)
  message(FATAL_ERROR "usage: cmake -DROOT=<folder> -DLAYERS=folder:allowed|...,... -P CheckLayers.cmake")
endif()
string(REPLACE "," ";" rules "${LAYERS}")
set(faults "")
foreach(rule ${rules})
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  if(NOT IS_DIRECTORY ${ROOT}/${folder})
    message(FATAL_ERROR "no folder ${ROOT}/${folder}")
  endif()
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX MATCH "\"([^\"]*)\"" _ "${line}")
      set(target "${CMAKE_MATCH_1}")
      if(NOT target MATCHES "^([^/]+)/")
        continue()
      endif()
      set(first "${CMAKE_MATCH_1}")
      if(IS_DIRECTORY ${ROOT}/${first} AND NOT first MATCHES "^(${allowed})$")
        file(RELATIVE_PATH rel ${ROOT} ${f})
        string(APPEND faults "  ${rel}: ${target}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "layering broken under ${ROOT} (file: include):\n${faults}")
endif()
