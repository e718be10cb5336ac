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

// The golfer's animations by the game's numbers, cycles and actions alike.
// The drawing side loads each from its file (kGolferAnimationFiles in
// render/Characters.cpp); the numbers between are unused.
enum GolferAnimation : int {
    kAnimWait = 1,         // "wait.caf"
    kAnimLook1 = 2,        // "look1.caf"
    kAnimLook2 = 3,        // "look2.caf"
    kAnimLook3 = 4,        // "look3.caf"
    kAnimBend = 10,        // "courbe.caf"
    kAnimLeftFoot = 11,    // "leftfoot.caf"
    kAnimRightFoot = 12,   // "rightfoot.caf"
    kAnimBothFeet = 13,    // "2feet.caf"
    kAnimForcePut = 14,    // "forceput.caf"
    kAnimPutted = 15,      // "putted1.caf"
    kAnimPut1 = 20,        // "put1.caf"
    kAnimPut2 = 21,        // "put2.caf"
    kAnimPut3 = 22,        // "put3.caf"
    kAnimPut4 = 23,        // "put4.caf"
    kAnimPut1Stance = 24,  // "put1st.caf"
    kAnimPut2Stance = 25,  // "put2st.caf"
    kAnimPut3Stance = 26,  // "put3st.caf"
    kAnimPut4Stance = 27,  // "put4st.caf"
    kAnimStart = 28,       // "start.caf"
    kAnimHurray = 29,      // "hurray.caf"
    kAnimScooter = 30,     // "scooter1.caf"
    kAnimMenuIdle = 31,    // "wait-menu.caf"
    kAnimHurray2 = 32,     // "hurray2.caf"
    kAnimHurray3 = 33,     // "hurray3.caf"
    kAnimHurray4 = 34,     // "hurray4.caf"
    kAnimWaitMenu = 35,    // "waitmenu.caf"
    kAnimWaitMenu2 = 36,   // "waitmenu2.caf"
    kAnimSitting = 37,     // "assis.caf"
    kAnimSpeak1 = 38,      // "speak1.caf"
    kAnimSeat1 = 39,       // "seat1.caf"
    kAnimTimber = 40,      // "timber.caf"
    kAnimPodium = 41,      // "podium.caf"
    kAnimSeat2 = 42,       // "seat2.caf"
    kAnimWaitFramed = 43,  // "waitframe.caf"
    kAnimSpeak2 = 44,      // "speak2.caf"
    kAnimSpeak3 = 45,      // "speak3.caf"
    kAnimSpeak4 = 46,      // "speak4.caf"
    kAnimSpeak5 = 47,      // "speak5.caf"
    kAnimSpeak6 = 48,      // "speak6.caf"
};

struct DrawingHooks {
    // Hole loading: the last course's display lists go, then the new hole's
    // ground-shadow pictures come.
    void (*deleteHoleDisplayLists)();
    void (*loadHoleShadowTextures)(int hole, int theme);
    // The golfers: selectGolfer makes golfer n (1 to 5) the one the other
    // calls act on, and CurrentPlayer follows it; its mesh is 1 to 21, its
    // cycles and actions go by the game's animation numbers (GolferAnimation).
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
