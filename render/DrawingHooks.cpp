// The drawing side's calls that the game's state and rules go through: the
// OBJ loader's (game/ObjLoader.h) and those of hole loading and play
// (game/DrawingHooks.h).
#include "game/DrawingHooks.h"

#include "Dyn.h"
#include "game/ObjLoader.h"
#include "render/Characters.h"
#include "render/GroundShadow.h"
#include "render/ObjectDraw.h"
#include "render/Texture.h"

const ObjLoaderHooks kGameObjLoaderHooks = {
    LoadTexture,
    CompileGroupDisplayList,
    PlaceHoleItem,
    DynTreeCollisionBeginBuild,
    DynTreeCollisionAddFace,
    DynTreeCollisionEndBuild,
};
ObjLoaderHooks gObjLoaderHooks = kGameObjLoaderHooks;

DrawingHooks gDrawingHooks = {
    DeleteHoleDisplayLists,
    LoadHoleShadowTextures,
    SelectPlayerCharacter,
    SetCharacterMesh,
    ClearCharacterAnimations,
    BlendCharacterCycle,
    PlayCharacterAction,
    RandomizeParrotSkins,
    PlayParrotAction,
    PlayCrabAction,
};
