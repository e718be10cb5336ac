/*
 * Fills two constant tables with drawing, game and tree-collision functions and copies them over
 * the game's global hooks, so calls made through those globals afterwards land here. The
 * initialisers are positional: their order must match the hook structs' members.
 */
#include "render/DrawingHooks.h"

#include "Dyn.h"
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

const DrawingHooks kRenderDrawingHooks = {
    DeleteHoleDisplayLists, LoadHoleShadowTextures, SelectPlayerCharacter, SetCharacterMesh, ClearCharacterAnimations,
    BlendCharacterCycle,    PlayCharacterAction,    RandomizeParrotSkins,  PlayParrotAction, PlayCrabAction,
};

void InstallDrawingHooks() {
    gObjLoaderHooks = kGameObjLoaderHooks;
    gDrawingHooks = kRenderDrawingHooks;
}
