// Animated golfer, parrot and crab characters.
#ifndef ZIBRO_RENDER_CHARACTERS_H
#define ZIBRO_RENDER_CHARACTERS_H

// Builds the golfer core model and its instances, then the parrot and crab
// models; once per pass of the restart loop.
void LoadCharacters();
// Loads the golfer, parrot and crab skins.
void LoadCharacterTextures();
// Clears every animation cycle and action of the current golfer.
void ClearCharacterAnimations();

#endif
