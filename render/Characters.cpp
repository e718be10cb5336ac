#include "render/Characters.h"

// Placeholder: the character models on cal3d replace this; until then no
// character is loaded.
void LoadCharacters() {}
