# Run as a test:
#   cmake -DROOT=<folder> -DLAYERS=<rules> [-DFACES=<faces>] [-DBANNED_<folder>=<regex>]
#         -P CheckLayers.cmake
# Each rule is "folder:allowed|allowed|...", rules separated by commas: every
# source file under ROOT/folder may include only the folders under ROOT that
# its rule allows (itself included). An allowed entry that names a header by
# its path under ROOT ("world/phBody.h") is a stated exception: that header
# alone of a folder the rule otherwise keeps out.
#
# Every include is read, quoted or in angle brackets, and resolved as the
# compiler would find it: a quoted path beside the including file first,
# then the path from ROOT, then an engine's public face by its bare name,
# then any header of the checked folders whose path ends with it (a
# folder-less "Texture.h", or "core/snd_channel.h" named from inside its
# engine). What resolves to nothing under ROOT is a system or library header.
#
# FACES names the engines' public faces, "folder/header|folder/header": from
# any other folder, only that header of the engine's folder may be included,
# by its path or its bare name. BANNED_<folder> is a regular expression of
# system headers the folder must not include (a layer that draws nothing
# includes no GL header).
#
# A fault names the file, the include as written and what it resolved to.
cmake_policy(VERSION 3.20)
if(NOT ROOT OR NOT LAYERS)
  message(FATAL_ERROR "usage: cmake -DROOT=<folder> -DLAYERS=folder:allowed|...,... [-DFACES=folder/header|...] -P CheckLayers.cmake")
endif()
string(REPLACE "," ";" rules "${LAYERS}")
string(REPLACE "|" ";" faces "${FACES}")

# The checked folders, and an index of their headers by file name.
set(folders "")
foreach(rule ${rules})
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  if(NOT IS_DIRECTORY ${ROOT}/${folder})
    message(FATAL_ERROR "no folder ${ROOT}/${folder}")
  endif()
  list(APPEND folders ${folder})
  file(GLOB_RECURSE headers RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp)
  foreach(h ${headers})
    get_filename_component(name ${h} NAME)
    string(MAKE_C_IDENTIFIER "${name}" key)
    list(APPEND by_name_${key} ${h})
  endforeach()
endforeach()
set(face_folders "")
foreach(face ${faces})
  string(REGEX REPLACE "/.*" "" ff "${face}")
  list(APPEND face_folders ${ff})
endforeach()

# Sets `out` to the paths under ROOT that `target`, included from the file at
# ROOT-relative path `from` (quoted when `quoted`), resolves to.
function(resolve out from target quoted)
  set(found "")
  if(quoted)
    get_filename_component(dir ${from} DIRECTORY)
    cmake_path(SET beside NORMALIZE "${dir}/${target}")
    if(EXISTS ${ROOT}/${beside} AND NOT IS_DIRECTORY ${ROOT}/${beside} AND NOT beside MATCHES "^\\.\\./")
      set(${out} ${beside} PARENT_SCOPE)
      return()
    endif()
  endif()
  cmake_path(SET whole NORMALIZE "${target}")
  if(NOT whole MATCHES "^\\.\\./" AND EXISTS ${ROOT}/${whole} AND NOT IS_DIRECTORY ${ROOT}/${whole})
    set(${out} ${whole} PARENT_SCOPE)
    return()
  endif()
  foreach(face ${faces})
    get_filename_component(face_name ${face} NAME)
    if(whole STREQUAL face_name)
      set(${out} ${face} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  get_filename_component(name "${whole}" NAME)
  string(MAKE_C_IDENTIFIER "${name}" key)
  foreach(h ${by_name_${key}})
    if(h STREQUAL whole OR h MATCHES "/${whole}$")
      list(APPEND found ${h})
    endif()
  endforeach()
  # A path that leaves its folder ("../render/x.h") is read by its tail.
  if(NOT found AND whole MATCHES "^(\\.\\./)+(.*)$")
    set(tail "${CMAKE_MATCH_2}")
    foreach(h ${by_name_${key}})
      if(h STREQUAL tail OR h MATCHES "/${tail}$")
        list(APPEND found ${h})
      endif()
    endforeach()
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(faults "")
foreach(rule ${rules})
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed)
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp
       ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.c)
  foreach(f ${files})
    file(STRINGS ${ROOT}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      if(line MATCHES "include[ \t]*\"([^\"]*)\"")
        set(quoted TRUE)
      elseif(line MATCHES "include[ \t]*<([^>]*)>")
        set(quoted FALSE)
      else()
        continue()
      endif()
      set(target "${CMAKE_MATCH_1}")
      resolve(resolved ${f} "${target}" ${quoted})
      if(NOT resolved)
        if(DEFINED BANNED_${folder} AND target MATCHES "${BANNED_${folder}}")
          string(APPEND faults "  ${f}: ${target} (a header ${folder}/ must not include)\n")
        endif()
        continue()
      endif()
      foreach(r ${resolved})
        string(REGEX REPLACE "/.*" "" first "${r}")
        if(NOT first IN_LIST folders OR first STREQUAL folder)
          continue()
        endif()
        if(NOT first MATCHES "^(${allowed})$" AND NOT r MATCHES "^(${allowed})$")
          string(APPEND faults "  ${f}: ${target} (${r}: a folder ${folder}/ may not use)\n")
        elseif(first IN_LIST face_folders AND NOT r IN_LIST faces)
          string(APPEND faults "  ${f}: ${target} (${r}: inside an engine, not its public face)\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "layering broken under ${ROOT} (file: include):\n${faults}")
endif()
