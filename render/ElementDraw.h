// The drawing of the hole elements and props (game/Elements.h), called by
// the frame's passes.
#ifndef ZIBRO_RENDER_ELEMENTDRAW_H
#define ZIBRO_RENDER_ELEMENTDRAW_H

// Every element and prop for one render pass: 0 the mirrored reflection,
// 1 the main scene, 2 the scene texture read by the glass and water
// programs. Shadow blobs are added in pass 1 only.
void DrawElements(int pass);
// Fake holes, the start marker, the hole with its flag and, while stars
// remain, the cover. Draws only: the cover's throw-back is a logic step
// (UpdateHoleCover).
void DrawStartAndHole();
void DrawFakeHoles();
// The flames of the hole as camera-facing strips.
void DrawFlames(int pass);
// The waving flag cloth in the current modelview frame.
void DrawFlagCloth();

#endif
