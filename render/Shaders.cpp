#include "render/Shaders.h"

// Placeholder: the capability probe and the shader programs replace this.
// Until then the game runs as on a machine without shader support.
void InitGraphics() {}
int ShadersEnabled() { return 0; }

// Placeholder: the effect images of the shader programs replace this.
void LoadEffectTextures() {}
