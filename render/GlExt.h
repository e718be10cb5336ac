// The OpenGL entry points beyond the base library: ARB shader objects and
// EXT framebuffer objects. The game links only the GL core library, so they
// are looked up once the video mode is open (LoadGlExtensions, from
// InitGraphics); before that, and where the driver lacks one, they are null
// and the probe keeps programs and framebuffer objects off.
#ifndef ZIBRO_RENDER_GLEXT_H
#define ZIBRO_RENDER_GLEXT_H

#include <GL/gl.h>
#include <GL/glext.h>

#define ZIBRO_GL_SHADER_FUNCTIONS(X)                               \
    X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB)     \
    X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB)                 \
    X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB)               \
    X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB) \
    X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB)                     \
    X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB)   \
    X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB)                 \
    X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB)                   \
    X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB)         \
    X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB)     \
    X(PFNGLUNIFORM1IARBPROC, glUniform1iARB)                       \
    X(PFNGLUNIFORM1FARBPROC, glUniform1fARB)                       \
    X(PFNGLUNIFORMMATRIX4FVARBPROC, glUniformMatrix4fvARB)         \
    X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB)                 \
    X(PFNGLGETHANDLEARBPROC, glGetHandleARB)

#define ZIBRO_GL_FRAMEBUFFER_FUNCTIONS(X)                                \
    X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT)                 \
    X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT)           \
    X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT)                 \
    X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT)       \
    X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT)               \
    X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT)         \
    X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT)               \
    X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT)         \
    X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT) \
    X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT)

#define ZIBRO_GL_DECLARE(type, name) extern type name;
ZIBRO_GL_SHADER_FUNCTIONS(ZIBRO_GL_DECLARE)
ZIBRO_GL_FRAMEBUFFER_FUNCTIONS(ZIBRO_GL_DECLARE)
#undef ZIBRO_GL_DECLARE

struct GlExtensionSet {
    bool shaders;       // every shader-object entry point was found
    bool framebuffers;  // every framebuffer-object entry point was found
};
// Looks the entry points up in the current context.
GlExtensionSet LoadGlExtensions();

#endif
