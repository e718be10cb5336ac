# Sanitizer and fuzzer instrumentation, applied to every target of the build.
if(ZIBRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=address,undefined)
  # Debian's cal3d exports no type information, which the vptr check needs
  # for every polymorphic class it meets: the files that call into cal3d go
  # without that one check.
  set_source_files_properties(
    ${CMAKE_SOURCE_DIR}/render/Characters.cpp
    ${CMAKE_SOURCE_DIR}/tests/render/CharactersTest.cpp
    ${CMAKE_SOURCE_DIR}/tests/tools/CharacterDataTest.cpp
    ${CMAKE_SOURCE_DIR}/tools/datagen/CalCharacters.cpp
    ${CMAKE_SOURCE_DIR}/bench/characters.cpp
    PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
endif()
if(ZIBRO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
endif()
if(ZIBRO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZIBRO_FUZZ needs clang (CXX=clang++)")
  endif()
  # Coverage instrumentation everywhere; the fuzzer's main is linked into the
  # fuzz targets only.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
