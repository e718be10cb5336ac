// Play without a display: the OBJ loader reads real files, places items and
// fills the real tree collision, but loads no texture (neither the course's
// nor the front end's) and compiles no display list.
#ifndef ZIBRO_TESTS_GAME_HEADLESS_H
#define ZIBRO_TESTS_GAME_HEADLESS_H

#include "frontend/FrontEndTextures.h"
#include "game/ObjLoader.h"
#include "render/DrawingHooks.h"
#include "render/Texture.h"

inline void NoTexture(TextureRecord*, const char*, int) {}

const ObjLoaderHooks kHeadlessHooks = {
    NoTexture, nullptr, PlaceHoleItem, DynTreeCollisionBeginBuild, DynTreeCollisionAddFace, DynTreeCollisionEndBuild};

class HeadlessLoader {
public:
    HeadlessLoader() {
        gObjLoaderHooks = kHeadlessHooks;
        FrontEndLoadTexture = LoadNoFrontEndTexture;
    }
    ~HeadlessLoader() {
        gObjLoaderHooks = kGameObjLoaderHooks;
        FrontEndLoadTexture = LoadTexture;
    }
};

#endif
