// The plain textured draw through its own fragment program: the very
// picture the fixed pipeline draws (a perspective quad, blended, with a
// colour per corner), and no program where the state is not plain.
#include <gtest/gtest.h>

#include <vector>

#include "HoleScene.h"
#include "render/GlExt.h"
#include "render/PlainTexture.h"

namespace {

// Side of both the viewport and the square read back, in pixels; it has to fit inside the window.
constexpr int kSide = 96;

// SetUp builds the plain state: one texture on unit 0, modulated, with no fog. Draw renders the
// same quad with or without the program, and the second test departs from that state one setting
// at a time.
class PlainTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL();
        SetGlDefaults();
        gltest::InitGraphicsOnce();
        // Read only after InitGraphicsOnce, whose probe has to run before the answer means
        // anything.
        if (ShadersSupported != 1) GTEST_SKIP() << "no GLSL programs";
        // A 16 by 16 texture of varied colours and alphas.
        std::vector<unsigned char> texels(16 * 16 * 4);
        // The i / 7 term shifts the pattern every seven bytes, so neighbouring texels differ in
        // colour and alpha. Byte 7 is 679 + 31 = 710, kept as 198.
        for (size_t i = 0; i < texels.size(); i++) texels[i] = static_cast<unsigned char>((i * 97 + i / 7 * 31) & 255);
        glGenTextures(1, &texture_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_);
        // Only level 0 is uploaded. GL's default minifying filter expects mipmaps and would leave
        // the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE2, GL_TEXTURE3}) {
            glActiveTexture(unit);
            glDisable(GL_TEXTURE_2D);
        }
        // Back to unit 0, because the enable and the environment mode below apply to the active
        // unit.
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_FOG);
    }
    void TearDown() override {
        // Still 0 if SetUp skipped before creating the texture; TearDown runs even then.
        if (texture_) glDeleteTextures(1, &texture_);
        glDisable(GL_FOG);
        glUseProgramObjectARB(0);
    }

    // A tilted quad in perspective over a grey frame, blended.
    static std::vector<unsigned char> Draw(bool plain, bool* active = nullptr) {
        glViewport(0, 0, kSide, kSide);
        glClearColor(0.3f, 0.4f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-1, 1, -1, 1, 1, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -3);
        // The tilt puts the quad's edges at depths of about 1.4 and 4.6, inside the 1 to 10 range,
        // so colours and texture coordinates must be interpolated with perspective.
        glRotatef(55, 1, 0, 0);
        {
            // The braces end the scope right after the quad, before the frame is read.
            const PlainTexturing scope;
            // Unbinding inside the scope makes the fixed picture differ from the other in the
            // program alone.
            if (!plain) glUseProgramObjectARB(0);
            if (active) *active = scope.active();
            glBegin(GL_QUADS);
            glColor4f(1, 0.8f, 0.6f, 0.9f);
            // The coordinates run from -0.3 to 2.7 and 3.1, so the comparison also covers texture
            // repetition.
            glTexCoord2f(-0.3f, -0.2f);
            glVertex3f(-2, -2, 0);
            glColor4f(0.5f, 1, 1, 0.4f);
            glTexCoord2f(2.7f, -0.2f);
            glVertex3f(2, -2, 0);
            glColor4f(1, 1, 0.2f, 1);
            glTexCoord2f(2.7f, 3.1f);
            glVertex3f(2, 2, 0);
            glColor4f(0.2f, 0.6f, 1, 0.7f);
            glTexCoord2f(-0.3f, 3.1f);
            glVertex3f(-2, 2, 0);
            glEnd();
        }
        glFinish();
        std::vector<unsigned char> rgb = gltest::ReadFrame(kSide, kSide);
        // The last corner's colour would otherwise stay current for later drawing.
        glColor4f(1, 1, 1, 1);
        return rgb;
    }

    GLuint texture_ = 0;
};

}  // namespace

TEST_F(PlainTextureTest, DrawsWhatTheFixedPipelineDraws) {
    bool active = false;
    const std::vector<unsigned char> fixed = Draw(false);
    const std::vector<unsigned char> program = Draw(true, &active);
    EXPECT_TRUE(active);
    // Compares every byte, with no tolerance for rounding.
    EXPECT_TRUE(program == fixed);
    // Two blank frames would also be equal; more than 20 distinct colours shows that the quad was
    // really drawn.
    EXPECT_GT(gltest::ColourCount(program), 20);
}

TEST_F(PlainTextureTest, StepsAsideWhereTheStateIsNotPlain) {
    // Each case changes one thing with set and puts it back with undo, so a refusal can be traced
    // to that setting.
    struct Case {
        const char* what;
        void (*set)();
        void (*undo)();
    };
    const Case cases[] = {
        {"fog", [] { glEnable(GL_FOG); }, [] { glDisable(GL_FOG); }},
        {"unit 1 on",
         [] {
             glActiveTexture(GL_TEXTURE1);
             glEnable(GL_TEXTURE_2D);
             // Unit 0 becomes active again, so an enabled unit 1 is the only difference from the
             // plain state.
             glActiveTexture(GL_TEXTURE0);
         },
         [] {
             glActiveTexture(GL_TEXTURE1);
             glDisable(GL_TEXTURE_2D);
             glActiveTexture(GL_TEXTURE0);
         }},
        {"add mode", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD); },
         [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); }},
        {"a program bound", [] { glUseProgramObjectARB(ShaderPrograms[4]); }, [] { glUseProgramObjectARB(0); }},
        {"unit 0 off", [] { glDisable(GL_TEXTURE_2D); }, [] { glEnable(GL_TEXTURE_2D); }},
    };
    for (const Case& c : cases) {
        c.set();
        // Built after set(), so it meets the changed state. It is still alive when undo() runs and
        // ends with the loop body.
        const PlainTexturing scope;
        EXPECT_FALSE(scope.active()) << c.what;
        c.undo();
    }
    // With all cases undone the program must be taken again, which shows that the refusals came
    // from the cases and that no undo left a setting behind.
    const PlainTexturing scope;
    EXPECT_TRUE(scope.active());
}
