# One GoogleTest executable per folder under tests/ (test_physics,
# test_soundlib, test_game, ...). Sources are globbed, so adding a test file
# needs no CMake change. Fuzz targets live in tests/fuzz/ and are handled
# below.
find_package(GTest REQUIRED)
include(GoogleTest)

# Environment and sanitizer defaults come from tests/support (a shared
# main and the sanitizers' default-option hooks), so a test behaves the same
# under ctest, run by hand, or under a debugger.
# They build with the warning flags of the code they test.
add_library(zibro_test_support OBJECT ${CMAKE_SOURCE_DIR}/tests/support/SanitizerOptions.cpp)
target_link_libraries(zibro_test_support PRIVATE zibro_warnings)
# The same defaults with libvorbisfile's own leak suppressed, for the one fuzz
# target whose seed makes libvorbisfile leak (ZIBRO_LSAN_VORBISFILE_LEAK_TARGETS).
# Every other program reports what libvorbisfile allocates and we fail to free.
add_library(zibro_test_support_vorbisfile_leak OBJECT ${CMAKE_SOURCE_DIR}/tests/support/SanitizerOptions.cpp)
target_compile_definitions(zibro_test_support_vorbisfile_leak PRIVATE ZIBRO_LSAN_VORBISFILE_LEAK)
target_link_libraries(zibro_test_support_vorbisfile_leak PRIVATE zibro_warnings)
set(ZIBRO_LSAN_VORBISFILE_LEAK_TARGETS snd_stream_tags)
add_library(zibro_test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
target_link_libraries(zibro_test_main PUBLIC GTest::gtest zibro_test_support PRIVATE zibro_warnings)

# Test programs above the game start with the calls the program installs at
# start-up in place of the game's defaults (program/Hooks.h).
add_library(zibro_install_hooks OBJECT ${CMAKE_SOURCE_DIR}/tests/support/InstallHooks.cpp)
target_link_libraries(zibro_install_hooks PRIVATE program zibro_warnings)

# Libraries each test folder links; anything else links the whole game, the
# top layer, with the program's calls installed.
set(ZIBRO_TEST_LIBS_physics physics)
# tests/game_alone links the game layer without the layers above it (game
# brings the engines and platform): what it runs needs nothing above the
# game, and the drawing side is a fake of its own.
set(ZIBRO_TEST_LIBS_game_alone game)
# libopenmpt is an outside reference for the tracker-music tests only; the
# library itself never links it.
pkg_check_modules(OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
set(ZIBRO_TEST_LIBS_soundlib soundlib PkgConfig::VORBIS PkgConfig::VORBISENC PkgConfig::SDL PkgConfig::MPG123
    PkgConfig::OPENMPT)
# tests/scripts runs the set-up script against stand-in commands.
set(ZIBRO_TEST_LIBS_scripts "")
# tests/program runs the built game and talks to its window through Xlib,
# and drives the start-up, restart and main loops in the test's own process.
set(ZIBRO_TEST_LIBS_program program zibro_install_hooks PkgConfig::VORBISENC X11 PkgConfig::PNG PkgConfig::JPEG)
# Tests that look into an engine's internals see its whole source folder.
set(ZIBRO_TEST_ENGINE_INTERNALS physics soundlib game fuzz)

file(GLOB ZIBRO_TEST_DIRS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir ${ZIBRO_TEST_DIRS})
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(name ${dir} NAME)
  if(name STREQUAL "fuzz" OR name STREQUAL "support")
    continue()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    continue()
  endif()
  set(target test_${name})
  add_executable(${target} ${srcs})
  if(DEFINED ZIBRO_TEST_LIBS_${name})
    target_link_libraries(${target} PRIVATE ${ZIBRO_TEST_LIBS_${name}})
  else()
    target_link_libraries(${target} PRIVATE program zibro_install_hooks PkgConfig::VORBISENC PkgConfig::PNG)
  endif()
  # zibro_test_support is linked directly: through the static test main its
  # objects would be left out (nothing references them), and with them the
  # sanitizer defaults and suppressions.
  target_link_libraries(${target} PRIVATE zibro_test_main zibro_test_support GTest::gtest GTest::gmock
                        zibro_warnings Threads::Threads)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(name IN_LIST ZIBRO_TEST_ENGINE_INTERNALS)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/physics ${CMAKE_SOURCE_DIR}/soundlib)
  endif()
  target_compile_definitions(${target} PRIVATE
    ZIBRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZIBRO_BUILD_DIR="${CMAKE_BINARY_DIR}")
  # The ThreadSanitizer build runs the sound library's tests only, which make
  # their own fixtures: it does not build the demo data.
  if(TARGET data AND NOT ZIBRO_TSAN)
    add_dependencies(${target} data)
  endif()
  # The program tests each run the whole game, and several of them type and
  # click at its pace: side by side on a busy machine a game misses a key.
  # They take turns, beside the other folders' tests.
  # Each of their waits gives up after 120 s, only when the game never gets
  # there; on a machine busy with builds the menu-play test has taken 155 s,
  # so their time limit leaves room for several slow waits.
  set(lock "")
  set(limit 300)
  # The limit only catches a hang: under the sanitizers a whole course round
  # runs several times slower, and beside other builds it has passed 300 s.
  if(ZIBRO_SANITIZE)
    set(limit 900)
  endif()
  if(name STREQUAL "program")
    set(lock RESOURCE_LOCK zibro_game)
    set(limit 900)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${limit} LABELS ${name} ${lock})
endforeach()

# The music-player test runs an MPRIS player of its own over GIO.
if(TARGET test_frontend)
  target_link_libraries(test_frontend PRIVATE PkgConfig::GIO)
endif()

if(TARGET test_program)
  add_dependencies(test_program zibro)
endif()
# The settings dialog's tests look at its windows on the X server directly.
if(TARGET test_platform)
  target_link_libraries(test_platform PRIVATE X11 PkgConfig::GTK3)
endif()
# The texture tests write JPEG files of their own to load.
if(TARGET test_render)
  target_link_libraries(test_render PRIVATE PkgConfig::JPEG)
endif()

# Fuzz targets: every tests/fuzz/<name>.cpp defines LLVMFuzzerTestOneInput.
# In every build it is linked with a replay driver and run over its seed
# corpus (tests/fuzz/corpus/<name>/) as an ordinary test; in a fuzz build it
# is also linked with libFuzzer as fuzz_<name>.
file(GLOB ZIBRO_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*.cpp)
list(REMOVE_ITEM ZIBRO_FUZZ_SOURCES ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
set(ZIBRO_FUZZ_TARGETS "")
foreach(src ${ZIBRO_FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  set(libs program zibro_install_hooks)
  if(name MATCHES "^snd")
    set(libs soundlib)
  elseif(name MATCHES "^ph")
    set(libs physics)
  endif()
  set(support zibro_test_support)
  if(name IN_LIST ZIBRO_LSAN_VORBISFILE_LEAK_TARGETS)
    set(support zibro_test_support_vorbisfile_leak)
  endif()
  add_executable(fuzz_${name}_replay ${src} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
  target_link_libraries(fuzz_${name}_replay PRIVATE ${libs} zibro_warnings ${support})
  target_include_directories(fuzz_${name}_replay PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests
                             ${CMAKE_SOURCE_DIR}/physics ${CMAKE_SOURCE_DIR}/soundlib)
  add_test(NAME fuzz_replay.${name}
           COMMAND fuzz_${name}_replay ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
  set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
  if(ZIBRO_FUZZ)
    add_executable(fuzz_${name} ${src})
    target_link_libraries(fuzz_${name} PRIVATE ${libs} zibro_warnings ${support})
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests
                               ${CMAKE_SOURCE_DIR}/physics ${CMAKE_SOURCE_DIR}/soundlib)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    list(APPEND ZIBRO_FUZZ_TARGETS fuzz_${name})
  endif()
endforeach()
if(ZIBRO_FUZZ_TARGETS)
  # `make test` runs each fuzzer for a short, bounded time.
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")
  foreach(t ${ZIBRO_FUZZ_TARGETS})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt "${t}\n")
  endforeach()
endif()

# Layering tests: zibro_layering_test(<name> <label> <root> <rule>...) checks
# that every source file under <root>/<folder> includes only the folders its
# rule "folder:allowed|allowed|..." names (cmake/CheckLayers.cmake). It reads
# the #include lines as written, before any build: a macro, a digraph or a
# symlink escapes it, not header_layering below, which reads what the
# compiler read. Options
# for the checker ("-DFACES=...") may come before the rules.
function(zibro_layering_test name label root)
  set(options "")
  set(rules "")
  foreach(arg ${ARGN})
    if(arg MATCHES "^-D")
      list(APPEND options "${arg}")
    else()
      list(APPEND rules "${arg}")
    endif()
  endforeach()
  list(JOIN rules "," rules)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -DROOT=${root} "-DLAYERS=${rules}" ${options}
                   -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake)
  set_tests_properties(${name} PROPERTIES LABELS ${label})
endfunction()

# The toolkits platform/ wraps (the dialog's GTK and GLib, JPEG, Avahi,
# libplayerctl, the media libraries, the camera's video device, printing)
# are included by platform/ alone: platform links them privately, and the
# check bans their headers in every other folder (some, like jpeglib.h, sit
# in the system's include folder, where any compile would find them).
set(ZIBRO_TOOLKIT_HEADERS
    "^(gtk|gdk|gdk-pixbuf|glib|gio|gobject|pango|cairo|avahi-client|avahi-common|playerctl|libavcodec|libavformat|libavutil|libavdevice|libavfilter|libswscale|libswresample|cups)/|^(jpeglib|jerror|jconfig|jmorecfg|turbojpeg|glib|glib-object|glib-unix|cairo)\\.h$|^linux/videodev2?\\.h$")
set(ZIBRO_GAME_GL_HEADERS
    "(^|/)(GL|GLES[0-9]*)/|(^|/)SDL(_video|_opengl|_image|_ttf|_mouse|_events|_syswm|_active)?\\.h$|^glu?\\.h$")
# The checker itself, on a small tree of known good and bad includes, with
# the header bans above.
add_test(NAME layering_check_fixture
         COMMAND ${CMAKE_COMMAND} -DCHECKER=${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake
                 -DWORK=${CMAKE_BINARY_DIR}/layering_check_fixture "-DGL_HEADERS=${ZIBRO_GAME_GL_HEADERS}"
                 "-DTOOLKIT_HEADERS=${ZIBRO_TOOLKIT_HEADERS}" -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayersTest.cmake)
set_tests_properties(layering_check_fixture PROPERTIES LABELS program)

# The link check: every symbol a library's objects need (weak references
# too) is defined in the library itself, in one its rule allows (the same as
# the include rules below), or outside the game (the system and the
# toolkits). The linker does not see this: static archives linked into one
# program resolve a call upward whenever something else pulled the defining
# object in. Out of its reach: a call inside an inline function of a lower
# header that only code above calls is compiled into the objects above, and
# leaves no reference below.
set(ZIBRO_LINK_RULES "platform:platform,physics:physics,soundlib:soundlib,game:game|physics|soundlib|platform"
    "render:render|game|physics|soundlib|platform,frontend:frontend|render|game|physics|soundlib|platform"
    "program:program|frontend|render|game|physics|soundlib|platform")
list(JOIN ZIBRO_LINK_RULES "," ZIBRO_LINK_RULES)
set(ZIBRO_LINK_ARCHIVES "")
foreach(lib platform physics soundlib game render frontend)
  list(APPEND ZIBRO_LINK_ARCHIVES "${lib}=$<TARGET_FILE:${lib}>")
endforeach()
# zibro's own object (SDLMain.cpp, in no archive) is the top of the program
# layer: a call from below to a function only it defines is named, not taken
# for the system's.
list(APPEND ZIBRO_LINK_ARCHIVES "program=$<TARGET_FILE:program>|$<JOIN:$<TARGET_OBJECTS:zibro>,|>")
add_test(NAME link_layering
         COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/CheckLinks.sh "${ZIBRO_LINK_RULES}" ${ZIBRO_LINK_ARCHIVES})
set_tests_properties(link_layering PROPERTIES LABELS program)
# The link check itself, on small archives of its own with planted calls.
add_test(NAME link_check_fixture
         COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/CheckLinksTest.sh ${CMAKE_SOURCE_DIR}/cmake/CheckLinks.sh
                 ${CMAKE_BINARY_DIR}/link_check_fixture ${CMAKE_CXX_COMPILER} ${CMAKE_AR})
set_tests_properties(link_check_fixture PROPERTIES LABELS program)

# The layout: scripts/format.sh --check names every tracked file clang-format
# would change (on with ZIBRO_FORMAT_CHECK); its fixture runs always.
if(ZIBRO_FORMAT_CHECK)
  add_test(NAME format_check COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/format.sh --check
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(format_check PROPERTIES LABELS program)
endif()
add_test(NAME format_check_fixture
         COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/FormatCheckTest.sh ${CMAKE_SOURCE_DIR}/scripts/format.sh
                 ${CMAKE_SOURCE_DIR}/.clang-format ${CMAKE_BINARY_DIR}/format_check_fixture)
set_tests_properties(format_check_fixture PROPERTIES LABELS program)

# The physics engine's folders, bottom to top: the foundation (memory,
# containers, maths, the weld), the mesh builder, the shapes, contacts and
# the narrow phase, the joints, and the world that owns and steps them all
# with the interface behind Dyn.h. Four headers of higher folders are read
# below them, each named in the rules:
# - world/phBody.h, the body record: shapes are handed the body itself (a
#   shape's face walk passes it to the caller's callback, a compound lends
#   it each child in turn, the mass integration walks a body of its own),
#   the narrow phase reads poses and velocities, joints build rows on it.
# - world/phWorld.h: contacts and joints live in the world's pools and give
#   themselves back to them; the pair pass makes contacts there, and the
#   ragdoll and the vehicle make bodies, joints and shapes through it.
# - contacts/phWorldCollision.h: the world's shape cache, to which a compound
#   and a convex modifier give back their children.
# - world/DynWorld.h: the interface world's ragdoll list, on which a ragdoll
#   queues itself.
# Each stands for a call or a record of the world the lower folder works on,
# not a shortcut: taking it away needs a hook or a pool of the folder's own.
zibro_layering_test(physics_layering physics ${CMAKE_SOURCE_DIR}/physics
  "core:core"
  "mesh:mesh|core"
  "collision:collision|mesh|core|world/phBody.h|contacts/phWorldCollision.h"
  "contacts:contacts|collision|mesh|core|world/phBody.h|world/phWorld.h"
  "joints:joints|contacts|collision|mesh|core|world/phBody.h|world/phWorld.h|world/DynWorld.h"
  "world:world|joints|contacts|collision|mesh|core")

# The game's folders, bottom to top: the desktop services, the engines, the
# game's state and rules, its drawing, the menus and HUD, and the program
# that alone sees them all. Above the engines only their public faces are
# included; the game's state and rules include no GL or SDL video header,
# and no folder but platform/ includes a toolkit header.
set(ZIBRO_TOOLKIT_BANS "")
foreach(folder physics soundlib render frontend program)
  list(APPEND ZIBRO_TOOLKIT_BANS "-DBANNED_${folder}=${ZIBRO_TOOLKIT_HEADERS}")
endforeach()
zibro_layering_test(game_layering program ${CMAKE_SOURCE_DIR}
  "-DFACES=physics/Dyn.h|soundlib/snd.h"
  "-DBANNED_game=${ZIBRO_GAME_GL_HEADERS}|${ZIBRO_TOOLKIT_HEADERS}"
  ${ZIBRO_TOOLKIT_BANS}
  "platform:platform"
  "physics:physics"
  "soundlib:soundlib"
  "game:game|physics|soundlib|platform"
  "render:render|game|physics|soundlib|platform"
  "frontend:frontend|render|game|physics|soundlib|platform"
  "program:program|frontend|render|game|physics|soundlib|platform")

# The same rules on what the compiler actually read: ninja's dependency
# records give each object's headers as the compiler resolved them, made
# real (symlinks and ".." resolved), so no spelling of an include escapes
# (a macro, a digraph, a continued line, an included .inl, a symlink, a
# toolkit header reached by a path of its own). The text scan above stays:
# it needs no build and names the line. Toolkits and GL are matched here by
# their real path under the system's include folders.
set(ZIBRO_TOOLKIT_PATHS
    "/(gtk-[0-9.]+|gtk-unix-print-[0-9.]+|gdk-pixbuf-[0-9.]+|glib-[0-9.]+|gio-unix-[0-9.]+|pango-[0-9.]+|cairo|harfbuzz|atk-[0-9.]+|avahi-[a-z]+|playerctl|libav[a-z]+|libsw[a-z]+|libpostproc|cups)/|/(jpeglib|jerror|jconfig|jmorecfg|turbojpeg)\\.h$|/linux/videodev2?\\.h$")
set(ZIBRO_GAME_GL_PATHS "/(GL|GLES[0-9]*|EGL|KHR)/|/SDL/SDL(_video|_opengl|_syswm)?\\.h$")
if(CMAKE_GENERATOR STREQUAL "Ninja")
  add_test(NAME header_layering
           COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/CheckDeps.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
                   "${ZIBRO_LINK_RULES}" "physics/Dyn.h|soundlib/snd.h" "${ZIBRO_TOOLKIT_PATHS}" "${ZIBRO_GAME_GL_PATHS}")
  set_tests_properties(header_layering PROPERTIES LABELS program ENVIRONMENT "NINJA=${CMAKE_MAKE_PROGRAM}")
  # The header check itself, on a small ninja build with each planted include.
  add_test(NAME header_check_fixture
           COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/CheckDepsTest.sh ${CMAKE_SOURCE_DIR}/cmake/CheckDeps.sh
                   ${CMAKE_BINARY_DIR}/header_check_fixture ${CMAKE_MAKE_PROGRAM} ${CMAKE_CXX_COMPILER}
                   "${ZIBRO_TOOLKIT_PATHS}" "${ZIBRO_GAME_GL_PATHS}")
  set_tests_properties(header_check_fixture PROPERTIES LABELS program)
endif()

# The sound library's folders, bottom to top: the system services, the mixer
# core, the file formats, the streams, the tracker music. snd.cpp, beside the
# public face, starts and stops them all and is not checked.
zibro_layering_test(soundlib_layering soundlib ${CMAKE_SOURCE_DIR}/soundlib
  "system:system"
  "core:core|system"
  "codec:codec|core|system"
  "stream:stream|codec|core|system"
  "music:music|stream|codec|core|system")
