#include "render/Characters.h"

// Placeholder: the character models on cal3d replace this; until then no
// character is loaded.
void LoadCharacters() {}

// Placeholder: the character skins and the golfer's animation mixer replace
// these; until then there is nothing to load or clear.
void LoadCharacterTextures() {}
void ClearCharacterAnimations() {}
