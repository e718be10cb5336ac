/*
 * Turns a program number into GL state: either a bound GLSL program with its uniforms and
 * textures, or a fixed-function sphere map in its place. InitGraphics has to run first, with a GL
 * context current, because it fills the support flag and the program handles that the later calls
 * read. UseShader then lets ChooseShader pick the route, sends the constant uniforms at a
 * program's first bind and the changing ones at every bind. StopShader takes the extra texture
 * units back to plain modulated drawing. A program with a missing source file keeps handle 0, and
 * asking for it draws with no program bound.
 */
#include "render/Shaders.h"

#include <SDL/SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/GameState.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "render/Characters.h"
#include "render/GlExt.h"
#include "render/GroundShadow.h"
#include "render/PlainTexture.h"
#include "render/PlayView.h"
#include "render/RenderTargets.h"

int ShadersSupported = 0;
int UseFBO = 0;
// Nonzero once a program has received its constant uniforms. GL keeps uniform values inside the
// program object, so they need no resending until InitGraphics builds new programs and clears
// these flags.
int ShaderUniformsSet[kShaderFlagSlots] = {};
unsigned ShaderPrograms[kShaderProgramCount + 1] = {};
float ShaderGroupParam = 0;

TextureRecord EffectTextures[12];
TextureRecord GolferMaskTextures[22];
TextureRecord ScooterMaskTexture;

// The row number is the program number, so row 0 is only a filler. Programs 9 and 13 are built
// from the same two files but stay separate, since they bind different mask textures and have
// different substitutes.
const ShaderFiles kShaderFiles[kShaderProgramCount + 1] = {
    {nullptr, nullptr},
    {"glass.vert", "glass.frag"},
    {"water.vert", "water.frag"},
    {"border.vert", "border.frag"},
    {"blur.vert", "blur.frag"},
    {"ball.vert", "ball.frag"},
    {"blur.vert", "blurV.frag"},
    {"plant.vert", "plant.frag"},
    {"plant2.vert", "plant2.frag"},
    {"player.vert", "player.frag"},
    {"green.vert", "green.frag"},
    {"flag.vert", "flag.frag"},
    {"player_fur.vert", "player_fur.frag"},
    {"player.vert", "player.frag"},
    {"river.vert", "river.frag"},
    {"water2.vert", "water2.frag"},
    {"water2.vert", "water3.frag"},
    {"lava.vert", "lava.frag"},
    {"metal.vert", "metal.frag"},
    {"metal.vert", "metal2.frag"},
    {"foliage.vert", "foliage.frag"},
    {"simpleshade.vert", "simpleshade.frag"},
};

namespace {

// Shader objects of each program, kept beside it.
GLhandleARB VertexShaders[kShaderProgramCount + 1] = {};
// Like VertexShaders, holds 0 for a program that was left out because a file was missing.
GLhandleARB FragmentShaders[kShaderProgramCount + 1] = {};

// ProbeCapabilities compares whole tokens with these names, so a longer name that merely contains
// one does not count.
const char* const kGlslExtensions[] = {"GL_ARB_shading_language_100", "GL_ARB_fragment_shader", "GL_ARB_vertex_shader"};

// Texture images of the effect set: index, path, loader mode.
struct EffectImage {
    int index;
    const char* path;
    int mode;
};
// Entries 0 and 1 of EffectTextures have no row here and are not loaded by LoadEffectTextures.
const EffectImage kEffectImages[] = {
    {2, "./data/textures/water2.tex", 3},      {3, "./data/textures/waterbump.tex", 3},
    {4, "./data/textures/reflect.tex", 4},     {5, "./data/textures/scene.tex", 4},
    {6, "./data/textures/spheremap.tex", 3},   {7, "./data/textures/spheremap2.tex", 3},
    {8, "./data/textures/spheremap3.tex", 3},  {9, "./data/textures/spheremap4.tex", 3},
    {10, "./data/textures/spheremap5.tex", 3}, {11, "./data/textures/metalmask.tex", 3},
};

void PrintInfoLog(GLhandleARB object, const char* what, const char* name) {
    GLint length = 0;
    glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length includes the terminating zero, so 1 means an empty log. If the query
    // sets nothing, length is still 0 and the function also stops here.
    if (length <= 1) return;
    std::vector<char> log(static_cast<size_t>(length) + 1, 0);
    glGetInfoLogARB(object, length, nullptr, log.data());
    std::printf("%s %s:\n%s\n", what, name, log.data());
}

// Compiles one shader object from its file; a missing or empty file gives 0.
GLhandleARB CompileShaderFile(GLenum type, const char* file) {
    char path[256];
    std::snprintf(path, sizeof path, "data/shaders/%s", file);
    std::string source;
    if (!ReadShaderSource(path, &source)) {
        std::printf("shader file missing or empty: %s\n", path);
        return 0;
    }
    GLhandleARB shader = glCreateShaderObjectARB(type);
    // The null length array in the next call tells GL that the text ends at its zero byte. GL
    // copies the source, so the local string may go away afterwards.
    const GLcharARB* text = source.c_str();
    glShaderSourceARB(shader, 1, &text, nullptr);
    glCompileShaderARB(shader);
    GLint ok = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    // A failed compile is logged but the handle is still returned, so BuildProgram goes on to the
    // link, which reports its own failure.
    if (!ok) PrintInfoLog(shader, "shader compile failed:", path);
    return shader;
}

// Builds program n: both shader objects, the fragment attached first. A
// program one of whose files is missing is left out (index stays 0), so
// UseShader binds no program for it.
void BuildProgram(int n) {
    const ShaderFiles& f = kShaderFiles[n];
    const GLhandleARB vertex = CompileShaderFile(GL_VERTEX_SHADER_ARB, f.vertex);
    const GLhandleARB fragment = CompileShaderFile(GL_FRAGMENT_SHADER_ARB, f.fragment);
    VertexShaders[n] = vertex;
    FragmentShaders[n] = fragment;
    ShaderPrograms[n] = 0;
    // With one half missing, the half that did load is deleted, so no unused shader object stays
    // behind in the context.
    if (!vertex || !fragment) {
        if (vertex) glDeleteObjectARB(vertex);
        if (fragment) glDeleteObjectARB(fragment);
        VertexShaders[n] = FragmentShaders[n] = 0;
        return;
    }
    const GLhandleARB program = glCreateProgramObjectARB();
    glAttachObjectARB(program, fragment);
    glAttachObjectARB(program, vertex);
    glLinkProgramARB(program);
    GLint ok = 0;
    glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &ok);
    if (!ok) {
        char name[128];
        std::snprintf(name, sizeof name, "%d (%s, %s)", n, f.vertex, f.fragment);
        PrintInfoLog(program, "shader program link failed:", name);
    }
    ShaderPrograms[n] = program;
}

// Gives -1 for a name the linked program does not use, and GL ignores a value sent to location -1.
// The setters can therefore send a uniform without checking that the shader kept it.
GLint Uniform(int n, const char* name) { return glGetUniformLocationARB(ShaderPrograms[n], name); }

// Points sampler TextureK at unit K for the first count names, with count at most 4. glUniform
// calls write to the bound program, so program n must already be in use.
void SetSamplers(int n, int count) {
    static const char* const kNames[] = {"Texture0", "Texture1", "Texture2", "Texture3"};
    for (int k = 0; k < count; k++) glUniform1iARB(Uniform(n, kNames[k]), k);
}

// Sent once per program, so a changed screen size reaches the shaders only after InitGraphics has
// cleared the flags.
void SetScreenSize(int n) {
    glUniform1fARB(Uniform(n, "ScrW"), static_cast<float>(SCREENwidth));
    glUniform1fARB(Uniform(n, "ScrH"), static_cast<float>(SCREENheight));
}

// The "once" uniforms of program n: its samplers and screen size.
void SetOnceUniforms(int n) {
    switch (n) {
        case 1:
        case 2:
        case 14:
        case 15:
        case 16:
            SetSamplers(n, 3);
            SetScreenSize(n);
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 10: SetSamplers(n, 2); break;
        case 8:
        case 11:
        case 17:
        case 20:
        case 21: SetSamplers(n, 1); break;
        case 9:
        case 12:
        case 13: SetSamplers(n, 4); break;
        case 18: SetSamplers(n, 3); break;
        // The one sampler that skips its own number: Texture0 reads unit 2, where
        // BindProgramTextures puts the metal mask.
        case 19: glUniform1iARB(Uniform(n, "Texture0"), 2); break;
        default: break;
    }
}

// The uniforms set at every bind.
void SetEachUniforms(int n) {
    switch (n) {
        case 2:
        case 15:
        // Milliseconds scaled so that the value grows by 0.01 a second and reaches 1 after 100
        // seconds.
        case 16: glUniform1fARB(Uniform(n, "Trans"), static_cast<float>(SDL_GetTicks()) * 0.00001f); break;
        case 5:
        case 9:
        case 12:
        // The matrix is copied at the bind, so ModelviewMatrix must hold the object's
        // object-to-world matrix before UseShader is called. RenderScene fills it from BallMatrix
        // for the ball and through ReadGolferMatrix for the golfer.
        case 13: glUniformMatrix4fvARB(Uniform(n, "objToWorld"), 1, GL_FALSE, ModelviewMatrix); break;
        case 7:
        case 8:
        case 14: glUniform1fARB(Uniform(n, "Trans"), TransUniform); break;
        case 11:
        case 20:
            glUniform1fARB(Uniform(n, "Trans"), 3 * TransUniform);
            // ShaderGroupParam must be set before the bind, because a later change does not reach
            // the program until the next UseShader.
            glUniform1fARB(Uniform(n, "Ypos"), ShaderGroupParam);
            break;
        case 17: glUniform1fARB(Uniform(n, "Trans"), 0.1f * TransUniform); break;
        default: break;
    }
}

void BindOnUnit(GLenum unit, unsigned texture) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

// Goes from the current model instance to its mesh number and then to the mask. An instance or
// mesh number out of range gives texture 0, so neither array is read outside its bounds.
unsigned GolferMask() {
    int mesh = 0;
    if (CurrentCalModel >= 1 && CurrentCalModel <= kGolferInstances) mesh = GolferMeshOf[CurrentCalModel];
    return mesh >= 1 && mesh <= 21 ? GolferMaskTextures[mesh].id : 0;
}

// The textures of program n's row, bound unit 3 first; the last unit bound
// stays active.
void BindProgramTextures(int n) {
    const unsigned sphere1 = EffectTextures[6].id;
    switch (n) {
        case 1:
            // Unit 0 is not touched by any row, which leaves it to the texture of the object being
            // drawn.
            glActiveTexture(GL_TEXTURE2);
            if (Current_theme == 4)
                glBindTexture(GL_TEXTURE_2D, sphere1);
            else
                BindSceneTexture(2);
            BindOnUnit(GL_TEXTURE1, sphere1);
            break;
        case 2:
        case 15:
        case 16:
            glActiveTexture(GL_TEXTURE2);
            BindReflectionTexture(3);
            BindOnUnit(GL_TEXTURE1, EffectTextures[3].id);
            break;
        case 9:
        case 12:
        case 13:
            BindOnUnit(GL_TEXTURE3, sphere1);
            BindOnUnit(GL_TEXTURE2, n == 13 ? ScooterMaskTexture.id : GolferMask());
            BindOnUnit(GL_TEXTURE1, GetHoleShadowTexture());
            break;
        case 14:
        case 17:
            glActiveTexture(GL_TEXTURE2);
            BindSceneTexture(2);
            BindOnUnit(GL_TEXTURE1, sphere1);
            break;
        case 18:
        case 19: BindOnUnit(GL_TEXTURE2, EffectTextures[11].id); break;
        default: break;
    }
}

// Unit 2 selects the third texture unit and any other value the second. The generated coordinates,
// the enable and the environment mode are per-unit state, so StopShader has to reset them on the
// same units.
void SphereMapSubstitute(int unit, int image) {
    glActiveTexture(unit == 2 ? GL_TEXTURE2 : GL_TEXTURE1);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, EffectTextures[image].id);
    // Adds the sphere map's colour to the result of the units before it, so the reflection
    // brightens the base texture instead of darkening it as modulation would.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    glActiveTexture(GL_TEXTURE0);
}

}  // namespace

bool ReadShaderSource(const char* path, std::string* text) {
    text->clear();
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
    std::fclose(f);
    return !text->empty();
}

// Works on the two strings alone and makes no GL call. A null renderer is accepted, and a null
// extension string counts as an empty list.
GlCapabilities ProbeCapabilities(const char* renderer, const char* extensions) {
    GlCapabilities caps = {0, 0, 0, 0};
    if (renderer && std::strcmp(renderer, "Intel GMA 950 OpenGL Engine") == 0) {
        // Returns before the extensions are read, so this renderer gets neither programs nor
        // framebuffer objects whatever it lists.
        caps.gma950 = 1;
        return caps;
    }
    // The driver's string is split in a copy: tokenising writes into it.
    std::string copy = extensions ? extensions : "";
    std::vector<char> buffer(copy.begin(), copy.end());
    // strtok_r needs a zero-terminated buffer, and the characters copied from the string do not
    // include the terminator.
    buffer.push_back(0);
    char* save = nullptr;
    for (char* token = strtok_r(buffer.data(), " ", &save); token; token = strtok_r(nullptr, " ,.", &save)) {
        for (const char* name : kGlslExtensions)
            if (std::strcmp(token, name) == 0) caps.glslTokens++;
        if (std::strcmp(token, "GL_EXT_framebuffer_object") == 0) caps.fbo = 1;
    }
    // Three matches are one for each name in kGlslExtensions when the driver lists each of them
    // once.
    caps.shaders = caps.glslTokens >= 3;
    return caps;
}

ShaderChoice ChooseShader(int n, int shadersSupported, int details, int shadingAllowed) {
    ShaderChoice c = {0, 0, 0};
    // All three conditions are needed for a program. At detail 1, for example, ChooseShader(5, 1,
    // 1, 1) gives {0, 1, 6}, sphere map 6 on unit 1, while program 12 has no case below and gives
    // {0, 0, 0}.
    if (shadersSupported == 1 && details >= 2 && shadingAllowed == 1) {
        c.program = n;
        return c;
    }
    switch (n) {
        case 1:
        case 5: c = {0, 1, 6}; break;
        case 2:
        case 15: c = {0, 1, 7}; break;
        case 3:
        case 10:
        case 18: c = {0, 2, 8}; break;
        case 9: c = {0, 2, 9}; break;
        case 13: c = {0, 2, 10}; break;
        default: break;
    }
    return c;
}

void InitGraphics() {
    // New programs start with default uniform values, so the flags must be cleared or UseShader
    // would skip their samplers and screen size.
    std::memset(ShaderUniformsSet, 0, sizeof ShaderUniformsSet);
    UseFBO = 0;
    // A new context: the old program names mean nothing in it.
    std::memset(ShaderPrograms, 0, sizeof ShaderPrograms);
    ForgetPlainTextureProgram();
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    GlCapabilities caps = ProbeCapabilities(renderer, extensions);
    // A listed extension whose entry points the driver does not hand out
    // counts as missing.
    const GlExtensionSet entry = LoadGlExtensions();
    if (!entry.framebuffers) caps.fbo = 0;
    if (!entry.shaders) caps.shaders = 0;
    if (caps.gma950) {
        ShadersSupported = 0;
        UseFBO = 0;
        std::printf("GMA 950 setting no SHADER and no FBO : %s\n", renderer);
        return;
    }
    if (caps.fbo) {
        UseFBO = 1;
        std::printf("found GL_EXT_framebuffer_object\n");
    }
    if (!caps.shaders) {
        std::printf("GLSL shader NOT supported\n");
        ShadersSupported = 0;
        return;
    }
    std::printf("GLSL shader Supported\n");
    ShadersSupported = 1;
    CreateRenderTargets();
    // Needs the entry points from LoadGlExtensions, which is why the build comes after the probe
    // and only when shaders are supported.
    for (int n = 1; n <= kShaderProgramCount; n++) BuildProgram(n);
    glUseProgramObjectARB(0);
}

int ShadersEnabled() { return ShadersSupported; }

void LoadEffectTextures() {
    for (const EffectImage& e : kEffectImages) LoadTexture(&EffectTextures[e.index], e.path, e.mode);
    char path[64];
    for (int m = 1; m <= 21; m++) {
        // The number in the file name restarts for each family: mesh 12 reads frame2mask.png and
        // mesh 17 reads wiz1mask.tex.
        if (m <= 10)
            std::snprintf(path, sizeof path, "./data/textures/guss%dmask.png", m);
        else if (m <= 15)
            std::snprintf(path, sizeof path, "./data/textures/frame%dmask.png", m - 10);
        else if (m == 16)
            std::snprintf(path, sizeof path, "./data/textures/timbermask.tex");
        else if (m <= 20)
            std::snprintf(path, sizeof path, "./data/textures/wiz%dmask.tex", m - 16);
        else
            std::snprintf(path, sizeof path, "./data/textures/dogmask.png");
        LoadTexture(&GolferMaskTextures[m], path, 3);
    }
    LoadTexture(&ScooterMaskTexture, "./data/textures/scootermask.png", 3);
}

// With n = 0 neither a program nor a substitute is chosen, so the GL state stays as it was,
// including a program that is already bound. StopShader is the call that unbinds.
void UseShader(int n) {
    const ShaderChoice c = ChooseShader(n, ShadersSupported, gamedetails, ShadingAllowed);
    if (c.program) {
        glEnable(GL_TEXTURE_2D);
        // A number outside 1 to 21 becomes handle 0, and the return below then comes before n is
        // used to index ShaderUniformsSet.
        const unsigned program = n >= 1 && n <= kShaderProgramCount ? ShaderPrograms[n] : 0;
        glUseProgramObjectARB(program);
        if (!program) return;
        // Must follow glUseProgramObjectARB, since the uniform calls act on the bound program.
        if (!ShaderUniformsSet[n]) {
            SetOnceUniforms(n);
            ShaderUniformsSet[n] = 1;
        }
        SetEachUniforms(n);
        BindProgramTextures(n);
        return;
    }
    if (c.substituteUnit) SphereMapSubstitute(c.substituteUnit, c.sphereMapIndex);
}

// Undoes both routes without knowing which one was taken: it resets units 3, 2 and 1, and ends
// with unit 0 active. Unit 0 keeps its texturing enabled, and the textures stay bound.
void StopShader() {
    glActiveTexture(GL_TEXTURE3);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE2);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glActiveTexture(GL_TEXTURE0);
    if (ShadersSupported == 1 && gamedetails > 0) glUseProgramObjectARB(0);
}

void SetFurSize(float size) {
    // Only while program 12 is bound: the substitute path has no uniform.
    if (ShadersSupported != 1 || !ShaderPrograms[12]) return;
    // The zero test above matters here: with no program bound the handle is 0 too, and a left-out
    // program 12 would otherwise match it.
    if (glGetHandleARB(GL_PROGRAM_OBJECT_ARB) != ShaderPrograms[12]) return;
    glUniform1fARB(Uniform(12, "FURsize"), size);
}
