// The game layer linked without the layers above it (with the engines and
// platform, which it links): no drawing side, no front end, no program. The
// game's own defaults stand where the layers above install their calls
// (nothing drawn, no online scores), and a fake drawing table records what
// the game asks of the drawing side.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "game/Ball.h"
#include "game/BallTrail.h"
#include "game/DrawingHooks.h"
#include "game/GameState.h"
#include "game/Hole.h"
#include "game/HoleLoading.h"
#include "game/ObjLoader.h"
#include "game/PhysicsSetup.h"
#include "game/Play.h"
#include "game/Prefs.h"
#include "game/Scores.h"
#include "game/TempHome.h"
#include "support/InBuildFolder.h"

namespace {

std::vector<std::string> gDrawingCalls;

void Note(const char* format, int a = 0, int b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    gDrawingCalls.push_back(text);
}

const DrawingHooks kRecordingDrawing = {
    [] { Note("delete display lists"); },
    [](int hole, int theme) { Note("shadow textures %d %d", hole, theme); },
    [](int n) { Note("golfer %d", n); },
    [](int mesh) { Note("mesh %d", mesh); },
    [] { Note("clear animations"); },
    [](int number, float, float) { Note("cycle %d", number); },
    [](int number, float, float) { Note("action %d", number); },
    [] { Note("parrot skins"); },
    [](int instance, int number, float, float) { Note("parrot %d %d", instance, number); },
    [](int instance, int number, float, float) { Note("crab %d %d", instance, number); },
};

}  // namespace

TEST(GameAloneTest, WithNothingInstalledTheGameDrawsNothingAndSendsNoScores) {
    // Nothing above the game is linked, so nothing has replaced the defaults.
    const void* const* drawing = reinterpret_cast<const void* const*>(&gDrawingHooks);
    const void* const* none = reinterpret_cast<const void* const*>(&kNoDrawingHooks);
    for (size_t i = 0; i < sizeof(DrawingHooks) / sizeof(void*); i++) EXPECT_EQ(drawing[i], none[i]) << i;
    EXPECT_EQ(gObjLoaderHooks.loadTexture, kNoDrawingObjLoaderHooks.loadTexture);
    EXPECT_EQ(gObjLoaderHooks.compileGroup, nullptr) << "no display lists without a drawing side";
    EXPECT_EQ(gObjLoaderHooks.placeItem, PlaceHoleItem);
    EXPECT_EQ(SendScoresOnline, SendNoScoresOnline);
}

TEST(GameAloneTest, AHoleLoadsWithoutADisplayAndAsksTheDrawingSideInOrder) {
    InBuildFolder folder;
    ASSERT_TRUE(folder.ok());
    TempHome home;
    CreatePrefsFolder();
    FillParTable();
    Current_theme = 1;
    CurrentPlayer = 1;
    Player_Active[1] = 1;
    init_Dyn_physic();
    CreateBall();
    gDrawingCalls.clear();
    gDrawingHooks = kRecordingDrawing;

    LoadHole(2);

    gDrawingHooks = kNoDrawingHooks;
    const std::vector<std::string> expected = {"parrot skins", "delete display lists", "shadow textures 2 1"};
    EXPECT_EQ(gDrawingCalls, expected);
    // The game's own loader calls made the course: its body, its markers.
    ASSERT_NE(HoleBody, nullptr);
    EXPECT_NE(TeePosition[0] + TeePosition[2], 0) << "the generated hole has a tee marker";
    // ... and loaded no texture.
    const ObjectSlot& course = ObjectTable[1];
    ASSERT_GE(course.LastGroup, course.FirstGroup);
    for (int g = course.FirstGroup; g <= course.LastGroup; g++) EXPECT_EQ(GroupTable[g].Texture.id, 0u) << g;
    destroy_Dyn_physic();
}
