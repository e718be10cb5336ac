#include "render/Characters.h"

#include "game/Play.h"

int CurrentCalModel = 1;
int GolferMeshOf[kGolferInstances + 1] = {};
// Placeholder: the golfer skins are loaded with the character models; until
// then they have no texture names.
TextureRecord GolferSkins[kGolferSkinSlots];

// Placeholder: the character models on cal3d replace this; until then no
// character is loaded.
void LoadCharacters() {}

// Placeholder: the character skins and the golfer's animation mixer replace
// these; until then there is nothing to load or clear.
void LoadCharacterTextures() {}
void ClearCharacterAnimations() {}

// Placeholder: the golfer instances and their animations replace these;
// until then only the current player and instance follow the selection.
void SelectPlayerCharacter(int n) {
    CurrentPlayer = n;
    CurrentCalModel = n;
}
void SetCharacterMesh(int) {}
void BlendCharacterCycle(int, float, float) {}
void PlayCharacterAction(int, float, float) {}
void RandomizeParrotSkins() {}

// Placeholder: the golfer's stance blend, animation step and drawing on cal3d
// replace these; until then the golfer is not drawn.
void BlendGolferStance() {}
void UpdateCharacter(float) {}
void DrawCharacter(int) {}
void DrawCharacterUntextured() {}
