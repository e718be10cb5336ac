#include "frontend/Hud.h"

TextureRecord HudTextures[kHudTextureCount];

// Placeholder: the HUD and overlay (panels, pause menu, photo card, flag
// cloth) replace these; until then play shows no 2D layer.
void LoadHudTextures() {}
void DrawOverlay() {}
void DrawPauseMenu() {}
void CopyPhotoTexture() {}
void DrawFlagCloth() {}
