# Demo-data generator: the executable zibro_datagen and the target `data`,
# which writes <build>/data/ (the folder that holds the game executable is its
# resources folder). The data are rebuilt only when the generator changes.
file(GLOB_RECURSE ZIBRO_DATAGEN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/datagen/*.cpp)
# The course movies are written with the same movie layer the game reads
# them with.
add_executable(zibro_datagen ${ZIBRO_DATAGEN_SOURCES} ${CMAKE_SOURCE_DIR}/platform/Movie.cpp)
target_include_directories(zibro_datagen PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(zibro_datagen PRIVATE
  PkgConfig::FFMPEG PkgConfig::VORBISENC PkgConfig::VORBIS PkgConfig::PNG PkgConfig::JPEG PkgConfig::SDL PkgConfig::CAL3D
  Threads::Threads zibro_warnings)
set_target_properties(zibro_datagen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The GLSL programs are written by hand in render/shaders/ and installed
# beside the generated data.
file(GLOB ZIBRO_SHADER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/render/shaders/*)
set(ZIBRO_DATA_STAMP ${CMAKE_BINARY_DIR}/zibro_data.stamp)
add_custom_command(
  OUTPUT ${ZIBRO_DATA_STAMP}
  COMMAND zibro_datagen ${CMAKE_BINARY_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/render/shaders ${CMAKE_BINARY_DIR}/data/shaders
  COMMAND ${CMAKE_COMMAND} -E touch ${ZIBRO_DATA_STAMP}
  DEPENDS zibro_datagen ${ZIBRO_SHADER_SOURCES}
  COMMENT "Generating the demo data set in ${CMAKE_BINARY_DIR}/data"
  VERBATIM)
# The settings dialog's windows are written by hand and go beside the
# generated picture they show; a new data set brings them back.
set(ZIBRO_DIALOG_UI ${CMAKE_BINARY_DIR}/data/dialog/main.ui)
add_custom_command(
  OUTPUT ${ZIBRO_DIALOG_UI}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/platform/main.ui ${ZIBRO_DIALOG_UI}
  DEPENDS ${CMAKE_SOURCE_DIR}/platform/main.ui ${ZIBRO_DATA_STAMP}
  VERBATIM)
add_custom_target(data ALL DEPENDS ${ZIBRO_DATA_STAMP} ${ZIBRO_DIALOG_UI})
