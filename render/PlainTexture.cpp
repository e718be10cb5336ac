#include "render/PlainTexture.h"

#include "render/GlExt.h"
#include "render/Shaders.h"

namespace {

// 0 not built in this context, -1 failed.
long Program = 0;

// The fixed pipeline's texture stage in modulate mode: the lookup by the
// interpolated (s, t), times the interpolated colour. The fixed pipeline
// divides s and t by q first; the game's texture coordinates all have q = 1
// and PlainState turns down the states that could change it.
const char* const kFragment =
    "#version 110\n"
    "uniform sampler2D Texture0;\n"
    "void main() { gl_FragColor = texture2D(Texture0, gl_TexCoord[0].st) * gl_Color; }\n";

GLhandleARB BuiltProgram() {
    if (Program != 0) return Program > 0 ? static_cast<GLhandleARB>(Program) : 0;
    Program = -1;
    const GLhandleARB shader = glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    const GLcharARB* source = kFragment;
    glShaderSourceARB(shader, 1, &source, nullptr);
    glCompileShaderARB(shader);
    GLint ok = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    if (!ok) return 0;
    // No vertex shader: the fixed pipeline transforms the vertices and works
    // out their colour and texture coordinates as it always does.
    const GLhandleARB program = glCreateProgramObjectARB();
    glAttachObjectARB(program, shader);
    glLinkProgramARB(program);
    glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &ok);
    if (!ok) return 0;
    glUseProgramObjectARB(program);
    glUniform1iARB(glGetUniformLocationARB(program, "Texture0"), 0);
    glUseProgramObjectARB(0);
    Program = static_cast<long>(program);
    return program;
}

bool TextureUnitOn(GLenum unit) {
    glActiveTexture(unit);
    const bool on = glIsEnabled(GL_TEXTURE_2D) || glIsEnabled(GL_TEXTURE_1D) || glIsEnabled(GL_TEXTURE_3D) ||
                    glIsEnabled(GL_TEXTURE_CUBE_MAP);
    return on;
}

// Whether the fixed pipeline would draw plain modulated texturing from
// unit 0 and nothing more.
bool PlainState() {
    if (ShadersSupported != 1 || !glUseProgramObjectARB || glGetHandleARB(GL_PROGRAM_OBJECT_ARB) != 0) return false;
    if (glIsEnabled(GL_FOG) || glIsEnabled(GL_LIGHTING) || glIsEnabled(GL_COLOR_SUM)) return false;
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    bool plain = true;
    for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE2, GL_TEXTURE3}) plain = plain && !TextureUnitOn(unit);
    glActiveTexture(GL_TEXTURE0);
    if (plain) {
        GLint mode = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
        // q stays 1: no generated q and a texture matrix whose last row is
        // (0, 0, 0, 1).
        GLfloat m[16];
        glGetFloatv(GL_TEXTURE_MATRIX, m);
        plain = mode == GL_MODULATE && glIsEnabled(GL_TEXTURE_2D) && !glIsEnabled(GL_TEXTURE_CUBE_MAP) &&
                !glIsEnabled(GL_TEXTURE_3D) && !glIsEnabled(GL_TEXTURE_GEN_Q) && m[3] == 0 && m[7] == 0 && m[11] == 0 &&
                m[15] == 1;
    }
    glActiveTexture(static_cast<GLenum>(active));
    return plain;
}

}  // namespace

PlainTexturing::PlainTexturing() {
    if (!PlainState()) return;
    const GLhandleARB program = BuiltProgram();
    if (!program) return;
    glUseProgramObjectARB(program);
    active_ = true;
}

PlainTexturing::~PlainTexturing() {
    if (active_) glUseProgramObjectARB(0);
}

void ForgetPlainTextureProgram() { Program = 0; }
