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

// Makes player n's golfer instance current (CurrentPlayer follows it).
void SelectPlayerCharacter(int n);
// Swaps the current golfer's mesh (1..21).
void SetCharacterMesh(int mesh);
// Blends an animation cycle of the current golfer in.
void BlendCharacterCycle(int cycle, float weight, float delay);
// Plays an action of the current golfer once.
void PlayCharacterAction(int action, float fadeIn, float fadeOut);
// Gives every parrot a random skin (each hole).
void RandomizeParrotSkins();

#endif
