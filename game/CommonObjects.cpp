#include "game/CommonObjects.h"

// Placeholder: the course's shared models, skinned meshes and allowances
// replace this; until then a game starts without them.
void LoadCommonObjects() {}
