# Run as a test:
#   cmake -DCHECKER=<CheckLayers.cmake> -DWORK=<scratch folder>
#         -DGL_HEADERS=<regex> -DTOOLKIT_HEADERS=<regex> -P CheckLayersTest.cmake
# The layering check on a small tree of its own: the clean tree passes, and
# each known bad include, planted alone, fails it and is named. The header
# bans are the suite's own: GL_HEADERS kept out of game/, TOOLKIT_HEADERS out
# of every folder but platform/.
cmake_policy(VERSION 3.20)
if(NOT CHECKER OR NOT WORK OR NOT GL_HEADERS OR NOT TOOLKIT_HEADERS)
  message(FATAL_ERROR "usage: cmake -DCHECKER=<CheckLayers.cmake> -DWORK=<folder> -DGL_HEADERS=<regex> -DTOOLKIT_HEADERS=<regex> -P CheckLayersTest.cmake")
endif()
set(tree ${WORK}/tree)
set(layers "platform:platform,physics:physics,soundlib:soundlib,game:game|physics|soundlib|platform,render:render|game|physics|soundlib|platform")
set(faces "physics/Dyn.h|soundlib/snd.h")

# The clean tree: every include form that is allowed.
function(write_clean_tree)
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/physics/Dyn.h "#include <cstddef>\n")
  file(WRITE ${tree}/physics/core/phBody.h "#include \"core/phVector.h\"\n")
  file(WRITE ${tree}/physics/core/phVector.h "#include <cmath>\n")
  file(WRITE ${tree}/physics/world/phWorld.h "#include \"core/phBody.h\"\n#include \"phWorldParts.h\"\n")
  file(WRITE ${tree}/physics/world/phWorldParts.h "\n")
  file(WRITE ${tree}/soundlib/snd.h "#include <cstdint>\n")
  file(WRITE ${tree}/soundlib/core/snd_channel.h "#include \"snd.h\"\n")
  file(WRITE ${tree}/platform/Display.h "struct SDL_Rect;\n")
  file(WRITE ${tree}/platform/Display.cpp "#include \"platform/Display.h\"\n#include <SDL/SDL.h>\n"
    "#include <gtk/gtk.h>\n#include <jpeglib.h>\n#include <avahi-client/client.h>\n#include <libavcodec/avcodec.h>\n"
    "#include <linux/videodev2.h>\n#include <playerctl/playerctl.h>\n#include <glib-unix.h>\n")
  file(WRITE ${tree}/soundlib/core/output.cpp "#include <SDL.h>\n#include <vorbis/vorbisfile.h>\n#include <sys/mman.h>\n")
  file(WRITE ${tree}/game/Play.h "#include \"Dyn.h\"\n#include \"snd.h\"\n")
  file(WRITE ${tree}/game/Play.cpp
    "#include \"game/Play.h\"\n#include \"Play.h\"\n#include <physics/Dyn.h>\n#include \"soundlib/snd.h\"\n"
    "#include <SDL/SDL_timer.h>\n#include <cstdio>\n  #  include \"platform/Display.h\"\n")
  file(WRITE ${tree}/render/Texture.h "#include <GL/gl.h>\n#include \"game/Play.h\"\n")
  file(WRITE ${tree}/render/Texture.cpp "#include \"render/Texture.h\"\n#include \"../render/Texture.h\"\n"
    "#include \"../game/Play.h\"\n#include <SDL/SDL_image.h>\n#include <GL/glu.h>\n")
endfunction()

function(run_checker result output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${tree} "-DLAYERS=${layers}" "-DFACES=${faces}"
            "-DBANNED_game=${GL_HEADERS}|${TOOLKIT_HEADERS}" "-DBANNED_render=${TOOLKIT_HEADERS}"
            "-DBANNED_physics=${TOOLKIT_HEADERS}" "-DBANNED_soundlib=${TOOLKIT_HEADERS}" -P ${CHECKER}
    RESULT_VARIABLE r OUTPUT_VARIABLE o ERROR_VARIABLE e)
  set(${result} ${r} PARENT_SCOPE)
  set(${output} "${o}${e}" PARENT_SCOPE)
endfunction()

set(failures "")
write_clean_tree()
run_checker(r out)
if(NOT r EQUAL 0)
  string(APPEND failures "the clean tree fails:\n${out}\n")
endif()

# Each case: the file planted, then the include it holds.
set(cases
  "game/Angle.cpp|<render/Texture.h>"
  "game/Quoted.cpp|\"render/Texture.h\""
  "game/Bare.cpp|\"Texture.h\""
  "game/Up.cpp|\"../render/Texture.h\""
  "game/SoundInside.cpp|\"core/snd_channel.h\""
  "game/SoundWhole.h|\"soundlib/core/snd_channel.h\""
  "game/PhysicsInside.cpp|\"world/phWorld.h\""
  "game/PhysicsBare.cpp|<phWorldParts.h>"
  "render/PhysicsWhole.cpp|\"physics/core/phBody.h\""
  "platform/Sound.cpp|\"snd.h\""
  "platform/Physics.cpp|<Dyn.h>"
  "platform/Game.cpp|\"game/Play.h\""
  "game/Gl.cpp|<GL/gl.h>"
  "game/Sdl.cpp|<SDL/SDL.h>"
  "game/Glu.cpp|<GL/glu.h>"
  "game/SdlImage.h|<SDL/SDL_image.h>"
  # Upward and into an engine, written relative to the including file.
  "game/UpDotted.cpp|\"./../render/Texture.h\""
  "game/RelativeInside.cpp|\"../physics/core/phVector.h\""
  "physics/world/RelativeSound.cpp|\"../../soundlib/snd.h\""
  "physics/core/RelativeGame.cpp|\"../../game/Play.h\""
  "soundlib/core/RelativePhysics.h|\"../../physics/Dyn.h\""
  "platform/RelativeGame.cpp|\"../game/Play.h\""
  # The toolkits platform/ wraps, anywhere else.
  "game/Gtk.cpp|<gtk/gtk.h>"
  "game/Gdk.cpp|<gdk/gdkx.h>"
  "game/Jpeg.cpp|<jpeglib.h>"
  "render/Jpeg.cpp|<jpeglib.h>"
  "render/Avahi.cpp|<avahi-common/error.h>"
  "render/Movie.cpp|<libavformat/avformat.h>"
  "render/Scale.cpp|<libswscale/swscale.h>"
  "game/Camera.cpp|<linux/videodev2.h>"
  "game/Player.cpp|<playerctl/playerctl.h>"
  "game/Bus.cpp|<gio/gio.h>"
  "game/GlibUnix.cpp|<glib-unix.h>"
  "render/Print.cpp|<cups/cups.h>"
  "physics/world/Gtk.cpp|<gtk/gtk.h>"
  "soundlib/core/Movie.cpp|<libavcodec/avcodec.h>")
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file)
  list(GET parts 1 include)
  write_clean_tree()
  file(WRITE ${tree}/${file} "// planted\n#include ${include}\n")
  run_checker(r out)
  if(r EQUAL 0)
    string(APPEND failures "passed with ${file}: #include ${include}\n")
  elseif(NOT out MATCHES "${file}: ")
    string(APPEND failures "failed without naming ${file}:\n${out}\n")
  endif()
endforeach()

# An engine's own folders with a stated exception: low/ may include the one
# header high/Record.h and nothing else of high/, in any form.
set(engine ${WORK}/engine)
set(engine_layers "low:low|high/Record.h,high:high|low")
function(write_engine_tree)
  file(REMOVE_RECURSE ${engine})
  file(WRITE ${engine}/Face.h "\n")
  file(WRITE ${engine}/high/Record.h "#include \"low/Base.h\"\n")
  file(WRITE ${engine}/high/Other.h "#include <low/Base.h>\n#include \"Record.h\"\n")
  file(WRITE ${engine}/low/Base.h "#include \"Face.h\"\n")
  file(WRITE ${engine}/low/Base.cpp "#include \"low/Base.h\"\n#include \"high/Record.h\"\n#include <high/Record.h>\n")
endfunction()
function(run_engine_checker result output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${engine} "-DLAYERS=${engine_layers}" -P ${CHECKER}
    RESULT_VARIABLE r OUTPUT_VARIABLE o ERROR_VARIABLE e)
  set(${result} ${r} PARENT_SCOPE)
  set(${output} "${o}${e}" PARENT_SCOPE)
endfunction()
write_engine_tree()
run_engine_checker(r out)
if(NOT r EQUAL 0)
  string(APPEND failures "the clean engine tree fails:\n${out}\n")
endif()
set(engine_cases
  "low/Quoted.cpp|\"high/Other.h\""
  "low/Angle.cpp|<high/Other.h>"
  "low/Bare.cpp|\"Other.h\""
  "low/Up.cpp|\"../high/Other.h\""
  "low/Deep.h|\"high/Record.h\"\n#include \"high/Other.h\"")
foreach(c ${engine_cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file)
  list(GET parts 1 include)
  write_engine_tree()
  file(WRITE ${engine}/${file} "// planted\n#include ${include}\n")
  run_engine_checker(r out)
  if(r EQUAL 0)
    string(APPEND failures "passed with ${file}: #include ${include}\n")
  elseif(NOT out MATCHES "${file}: [^\n]*high/Other\\.h")
    string(APPEND failures "failed without naming ${file} and high/Other.h:\n${out}\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${engine})
file(REMOVE_RECURSE ${tree})
if(failures)
  message(FATAL_ERROR "the layering check misread its fixture:\n${failures}")
endif()
list(LENGTH cases n)
list(LENGTH engine_cases m)
message(STATUS "the clean trees pass; ${n} planted includes and ${m} past a stated exception fail")
