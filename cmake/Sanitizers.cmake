# Sanitizer and fuzzer instrumentation, applied to every target of the build.
if(ZIBRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=address,undefined)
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
