// What play asks of the drawing side when a hole loads and while it is
// played: the course's display lists and ground-shadow pictures, and the
// cal3d animations of the golfers, parrots and crabs (render/Characters.h).
// The drawing side sits above the game: until the program installs its calls
// at start-up (render/DrawingHooks.h), the table holds kNoDrawingHooks, which
// draw and animate nothing, so the game links and plays without a display.
// Tests may replace them.
#ifndef ZIBRO_GAME_DRAWINGHOOKS_H
#define ZIBRO_GAME_DRAWINGHOOKS_H

// Each animal model has instances 0 to 4; animals past the fifth share them.
constexpr int kAnimalInstances = 5;

struct DrawingHooks {
    // Hole loading: the last course's display lists go, then the new hole's
    // ground-shadow pictures come.
    void (*deleteHoleDisplayLists)();
    void (*loadHoleShadowTextures)(int hole, int theme);
    // The golfers: selectGolfer makes golfer n (1 to 5) the one the other
    // calls act on, and CurrentPlayer follows it; its mesh is 1 to 21, its
    // cycles and actions go by the game's animation numbers.
    void (*selectGolfer)(int n);
    void (*setGolferMesh)(int mesh);
    void (*clearGolferAnimations)();
    void (*blendGolferCycle)(int number, float weight, float delay);
    void (*playGolferAction)(int number, float fadeIn, float fadeOut);
    // The animals: a random skin for every parrot (each hole), and actions.
    void (*randomizeParrotSkins)();
    void (*playParrotAction)(int instance, int number, float fadeIn, float fadeOut);
    void (*playCrabAction)(int instance, int number, float fadeIn, float fadeOut);
};
// The calls in use.
extern DrawingHooks gDrawingHooks;
// Calls that do nothing: gDrawingHooks until the drawing side is installed.
extern const DrawingHooks kNoDrawingHooks;

#endif
