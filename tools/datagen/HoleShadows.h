// The per-hole images of the ground-shadow texture: the baked shadow of the
// course in the sun and the light the course throws on the sea around it.
//
// Both cover world x and z from -100 to 100 (hole files are read at scale
// 0.25, so file units -400 to 400): the left column is x = -100 and the top
// row z = -100, the orientation the game's shadow composition and the
// course's shadow texture coordinates share.
#pragma once

#include "Common.h"

#include <string>

namespace datagen {

// Writes data/shadows/theme<T>/hole<H>.jpg and water<H>Luminance.jpg for the
// hole whose OBJ text is given.
void writeHoleShadows(const Output& out, int theme, int hole, const std::string& objText);

}  // namespace datagen
