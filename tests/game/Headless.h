// Play without a display: the OBJ loader reads real files, places items and
// fills the real tree collision, but loads no texture and compiles no
// display list.
#ifndef ZIBRO_TESTS_GAME_HEADLESS_H
#define ZIBRO_TESTS_GAME_HEADLESS_H

#include "game/ObjLoader.h"

inline void NoTexture(TextureRecord*, const char*, int) {}

const ObjLoaderHooks kHeadlessHooks = {NoTexture,
                                       nullptr,
                                       PlaceHoleItem,
                                       DynTreeCollisionBeginBuild,
                                       DynTreeCollisionAddFace,
                                       DynTreeCollisionEndBuild};

class HeadlessLoader {
public:
    HeadlessLoader() { gObjLoaderHooks = kHeadlessHooks; }
    ~HeadlessLoader() { gObjLoaderHooks = kGameObjLoaderHooks; }
};

#endif
