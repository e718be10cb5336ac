// Which off-screen pass a frame runs. No GL.
#include <gtest/gtest.h>

#include "game/GameState.h"
#include "render/PlayView.h"

// Calls the scheduler directly, without drawing. Its answer depends on the two arguments and on
// PassToggle, which carries over from one call to the next.
TEST(OffscreenPassTest, ShadersAndDetailScheduleThePasses) {
    // Each row: shaders, detail, the passes of four frames in a row.
    using K = OffscreenKind;
    struct Case {
        int shaders, details;
        K frames[4];
    };
    const Case cases[] = {
        {1, 2, {K::SceneTexture, K::Reflection, K::SceneTexture, K::Reflection}},
        {1, 4, {K::SceneTexture, K::Reflection, K::SceneTexture, K::Reflection}},
        {1, 1, {K::ReflectionAtDetail4, K::ReflectionAtDetail4, K::ReflectionAtDetail4, K::ReflectionAtDetail4}},
        {1, 0, {K::None, K::None, K::None, K::None}},
        {0, 4, {K::None, K::None, K::None, K::None}},
    };
    for (const Case& c : cases) {
        // Starting at 1 gives each row the same phase: the first call flips the toggle to 0, the
        // second back to 1.
        PassToggle = 1;
        for (int f = 0; f < 4; f++) {
            EXPECT_EQ(ScheduleOffscreenPass(c.shaders, c.details), c.frames[f])
                << "shaders " << c.shaders << " detail " << c.details << " frame " << f;
            // This holds in the rows that expect None as well, so a frame without a pass still
            // advances the alternation.
            EXPECT_EQ(PassToggle, f % 2 == 0 ? 0 : 1) << "the toggle flips every frame";
        }
    }
}
