// GLSL programs, their uniforms and textures, and the capability probe.
//
// InitGraphics decides once per video mode whether the driver gets shader
// programs and framebuffer objects, builds the 21 programs from
// "data/shaders/" and the off-screen targets (render/RenderTargets.h).
// UseShader(n) binds program n with its uniforms and extra textures; when
// programs are off (no support, detail below 2, or a pass that forbids them)
// it sets up a fixed-function sphere-map substitute for some programs
// instead. StopShader undoes either.
#ifndef ZIBRO_RENDER_SHADERS_H
#define ZIBRO_RENDER_SHADERS_H

#include <string>

#include "render/Texture.h"

constexpr int kShaderProgramCount = 21;  // programs 1 to 21; 0 is none
constexpr int kShaderFlagSlots = 50;

extern int ShadersSupported;  // 1 when the probe found GLSL support
extern int UseFBO;            // 1 when framebuffer objects are used
extern int ShaderUniformsSet[kShaderFlagSlots];
extern unsigned ShaderPrograms[kShaderProgramCount + 1];
extern float ShaderGroupParam;  // the drawn group's MaxY, for the flag and foliage programs

// Images the programs and their substitutes read: 2 water, 3 water bump,
// 4 reflect and 5 scene (stand-ins for the off-screen targets), 6 to 10 the
// five sphere maps, 11 the metal mask.
extern TextureRecord EffectTextures[12];
extern TextureRecord GolferMaskTextures[22];  // by golfer mesh number 1 to 21
extern TextureRecord ScooterMaskTexture;

// The vertex and fragment file of program n (1 to 21), under "data/shaders/".
struct ShaderFiles {
    const char* vertex;
    const char* fragment;
};
extern const ShaderFiles kShaderFiles[kShaderProgramCount + 1];

void InitGraphics();
int ShadersEnabled();
void LoadEffectTextures();
void UseShader(int n);
void StopShader();
// The fur shell distance of program 12.
void SetFurSize(float size);

// What the probe makes of a renderer and an extension string.
struct GlCapabilities {
    int gma950;      // the renderer is exactly the GMA 950: no programs, no FBOs
    int glslTokens;  // tokens naming one of the three GLSL extensions
    int fbo;         // the framebuffer-object extension is listed
    int shaders;     // programs are used
};
GlCapabilities ProbeCapabilities(const char* renderer, const char* extensions);

// What UseShader(n) does in a given state: bind program n, or the
// substitute's sphere map (EffectTextures index) on a unit, or nothing.
struct ShaderChoice {
    int program;         // 0 when no program is bound
    int substituteUnit;  // 1 or 2, 0 for no substitute
    int sphereMapIndex;  // EffectTextures index of the substitute
};
ShaderChoice ChooseShader(int n, int shadersSupported, int details, int shadingAllowed);

// Reads a program file whole; false for a missing or empty file.
bool ReadShaderSource(const char* path, std::string* text);

#endif
