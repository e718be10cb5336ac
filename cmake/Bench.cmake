# Every bench/<name>.cpp is a benchmark program bench_<name>, built with the
# project and run by `make bench` (not by the test suite).
find_package(benchmark REQUIRED)
file(GLOB ZIBRO_BENCH_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*.cpp)
foreach(src ${ZIBRO_BENCH_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(bench_${name} ${src})
  target_link_libraries(bench_${name} PRIVATE program zibro_install_hooks benchmark::benchmark
                        PkgConfig::VORBISENC PkgConfig::PNG PkgConfig::MPG123 zibro_warnings)
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests
                             ${CMAKE_SOURCE_DIR}/physics ${CMAKE_SOURCE_DIR}/soundlib)
  target_compile_definitions(bench_${name} PRIVATE
    ZIBRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZIBRO_BUILD_DIR="${CMAKE_BINARY_DIR}")
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endforeach()
# The tracker-music benchmark times libopenmpt on the same files as the
# reference; the library itself never links it.
if(TARGET bench_soundlib_music)
  if(NOT TARGET PkgConfig::OPENMPT)
    pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
  endif()
  target_link_libraries(bench_soundlib_music PRIVATE PkgConfig::OPENMPT)
endif()
# The mixer benchmark renders the same channels with OpenAL Soft as the
# yardstick; only that benchmark links it.
if(TARGET bench_soundlib_mixer)
  pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
  target_link_libraries(bench_soundlib_mixer PRIVATE PkgConfig::OPENAL)
endif()
# The physics scale and mixed-pile benchmarks time Bullet on the same scenes
# as a yardstick; the engine itself never links it.
foreach(name bench_physics_scale bench_physics_mixed)
  if(TARGET ${name})
    pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
    target_include_directories(${name} SYSTEM PRIVATE ${BULLET_INCLUDE_DIRS})
    target_link_libraries(${name} PRIVATE BulletDynamics BulletCollision LinearMath)
  endif()
endforeach()
