// The capability probe and UseShader's choice between a program and the
// fixed-function substitute, without GL.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "render/Shaders.h"
#include "support/TempDir.h"

// The probe takes both strings as plain arguments, so each row can play a driver without a
// context. The program flag follows the token count: the rows with 3 tokens expect 1, those with 2
// or 0 expect 0. The framebuffer flag is judged apart from it.
TEST(ShaderProbeTest, RendererAndExtensionStrings) {
    // Three of these names are counted. The multitexture and framebuffer names add nothing to the
    // count, so the first row expects 3 tokens and not 5.
    const char* const full =
        "GL_ARB_multitexture GL_ARB_shading_language_100 GL_ARB_fragment_shader "
        "GL_ARB_vertex_shader GL_EXT_framebuffer_object";
    struct Case {
        const char* renderer;
        const char* extensions;
        int gma950, tokens, fbo, shaders;
    };
    const Case cases[] = {
        {"Mesa llvmpipe", full, 0, 3, 1, 1},
        // Only the exact renderer name is the machine without programs.
        {"Intel GMA 950 OpenGL Engine", full, 1, 0, 0, 0},
        {"Intel GMA 950 OpenGL Engine v2", full, 0, 3, 1, 1},
        // Repeated tokens count each time: two fragment and one vertex make 3.
        {"r", "GL_ARB_fragment_shader GL_ARB_fragment_shader GL_ARB_vertex_shader", 0, 3, 0, 1},
        {"r", "GL_ARB_fragment_shader GL_ARB_vertex_shader", 0, 2, 0, 0},
        // After the first token, commas and points split too; whole tokens only.
        {"r", "X GL_ARB_vertex_shader,GL_ARB_fragment_shader.GL_ARB_shading_language_100", 0, 3, 0, 1},
        {"r", "GL_ARB_vertex_shader_x GL_ARB_fragment_shaderz GL_EXT_framebuffer_object_blit", 0, 0, 0, 0},
        // Framebuffer objects are found without programs.
        {"r", "GL_EXT_framebuffer_object", 0, 0, 1, 0},
        {"r", "", 0, 0, 0, 0},
        {nullptr, nullptr, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const GlCapabilities caps = ProbeCapabilities(c.renderer, c.extensions);
        // A std::string cannot be built from a null pointer, so the nulls of the last row are
        // replaced before the label is put together.
        const std::string what =
            std::string(c.renderer ? c.renderer : "(null)") + " / " + (c.extensions ? c.extensions : "(null)");
        EXPECT_EQ(caps.gma950, c.gma950) << what;
        EXPECT_EQ(caps.glslTokens, c.tokens) << what;
        EXPECT_EQ(caps.fbo, c.fbo) << what;
        EXPECT_EQ(caps.shaders, c.shaders) << what;
    }
}

TEST(ShaderChoiceTest, ProgramOrSubstituteByStateAndNumber) {
    // The first four numbers are the arguments of ChooseShader in its own order. A row that
    // expects a program expects zeros for the substitute, and a row with a substitute expects
    // program 0.
    struct Case {
        int n, supported, details, allowed;
        ShaderChoice expect;
    };
    const Case cases[] = {
        {2, 1, 2, 1, {2, 0, 0}},
        {21, 1, 4, 1, {21, 0, 0}},
        // Detail 1, no support, or a pass that forbids programs: the substitute.
        {2, 1, 1, 1, {0, 1, 7}},
        {1, 0, 4, 1, {0, 1, 6}},
        {5, 1, 4, 0, {0, 1, 6}},
        {15, 1, 4, 0, {0, 1, 7}},
        {3, 1, 4, 0, {0, 2, 8}},
        {10, 1, 1, 1, {0, 2, 8}},
        {18, 0, 0, 1, {0, 2, 8}},
        {9, 0, 2, 1, {0, 2, 9}},
        {13, 0, 2, 1, {0, 2, 10}},
        // Programs without a substitute, and numbers past 18, do nothing.
        {7, 0, 2, 1, {0, 0, 0}},
        {19, 0, 2, 1, {0, 0, 0}},
        {21, 1, 2, 0, {0, 0, 0}},
        {0, 0, 2, 1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const ShaderChoice got = ChooseShader(c.n, c.supported, c.details, c.allowed);
        EXPECT_EQ(got.program, c.expect.program) << c.n << " " << c.supported << c.details << c.allowed;
        EXPECT_EQ(got.substituteUnit, c.expect.substituteUnit) << c.n;
        EXPECT_EQ(got.sphereMapIndex, c.expect.sphereMapIndex) << c.n;
    }
}

TEST(ShaderSourceTest, MissingOrEmptyFilesGiveNoSource) {
    TempDir dir("zibro-shaders");
    const std::string empty = dir / "empty.frag", text = dir / "ok.vert";
    // Opening for writing and closing at once leaves a file of no bytes, which can be opened,
    // unlike the missing one.
    std::fclose(std::fopen(empty.c_str(), "w"));
    FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("void main() {}\n", f);
    std::fclose(f);
    // The old text makes a failed read visible: if the reader left its output alone on failure,
    // the check for an empty string would fail.
    std::string source = "left over";
    EXPECT_FALSE(ReadShaderSource((dir / "missing.vert").c_str(), &source));
    EXPECT_TRUE(source.empty());
    EXPECT_FALSE(ReadShaderSource(empty.c_str(), &source));
    ASSERT_TRUE(ReadShaderSource(text.c_str(), &source));
    // The text comes back byte for byte, with its final newline.
    EXPECT_EQ(source, "void main() {}\n");
}

TEST(ShaderFilesTest, EveryProgramHasItsFilesInTheRepository) {
    // Program numbers start at 1 and include the count itself, so the table needs an entry at
    // index kShaderProgramCount. Entry 0 is not looked at.
    for (int n = 1; n <= kShaderProgramCount; n++) {
        for (const char* file : {kShaderFiles[n].vertex, kShaderFiles[n].fragment}) {
            std::string source;
            // The reader refuses empty files too, so a file that exists but holds nothing also
            // fails here.
            EXPECT_TRUE(ReadShaderSource((std::string(ZIBRO_SOURCE_DIR) + "/render/shaders/" + file).c_str(), &source))
                << file;
        }
    }
}
