/*
 * Defines the extension pointers and looks them up through SDL, expanding the header's two lists
 * for both so that neither can miss a name.
 */
#include "render/GlExt.h"

#include <SDL/SDL.h>

#define ZIBRO_GL_DEFINE(type, name) type name = nullptr;
ZIBRO_GL_SHADER_FUNCTIONS(ZIBRO_GL_DEFINE)
ZIBRO_GL_FRAMEBUFFER_FUNCTIONS(ZIBRO_GL_DEFINE)
#undef ZIBRO_GL_DEFINE

GlExtensionSet LoadGlExtensions() {
    // Both start true and are ANDed with each lookup, so one null pointer leaves its set false.
    GlExtensionSet found = {true, true};
#define ZIBRO_GL_LOAD_SHADER(type, name)                         \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name)); \
    found.shaders = found.shaders && name;
#define ZIBRO_GL_LOAD_FRAMEBUFFER(type, name)                    \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress(#name)); \
    found.framebuffers = found.framebuffers && name;
    ZIBRO_GL_SHADER_FUNCTIONS(ZIBRO_GL_LOAD_SHADER)
    ZIBRO_GL_FRAMEBUFFER_FUNCTIONS(ZIBRO_GL_LOAD_FRAMEBUFFER)
#undef ZIBRO_GL_LOAD_SHADER
#undef ZIBRO_GL_LOAD_FRAMEBUFFER
    return found;
}
