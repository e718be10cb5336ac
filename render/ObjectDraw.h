// The drawing of loaded objects by group (game/Hole.h): each group's display
// list with its texture on unit 0, the ground shadow on unit 1 and the
// program of its kind, plus the recording of the lists for the OBJ loader
// and the helpers it uses.
#ifndef ZIBRO_RENDER_OBJECTDRAW_H
#define ZIBRO_RENDER_OBJECTDRAW_H

#include "Dyn.h"
#include "render/GroundShadow.h"

// Deletes the display lists of the course's groups (object slot 1).
void DeleteHoleDisplayLists();
// Deletes display lists 1 to DisplayListCount, sets the counter back to 1
// and empties every object slot (their group numbers will be reused).
void DeleteAllGroupLists();
// Records display list `group` from the triangles of the group the OBJ
// loader just read (its compileGroup call, game/ObjLoader.h).
void CompileGroupDisplayList(int group);

// Sends the texture-unit-1 coordinate of a ground point, the mapping the
// display lists record (x / 200 + 0.5, 0.5 - z / 200) (see
// render/GroundShadow.h); the menu world mesh records a cylinder mapping.
void ShadowTexCoord(float x, float y, float z);
// 270 - atan2(b1 - b2, a1 - a2) in degrees.
float GetHeadingAngle(float a1, float b1, float a2, float b2);
// Loads one texture (mode 0) into every group of a slot.
void SetObjectTexture(int slot, const char* path);

// Group drawers; each adds the triangles of the groups it draws to
// TrianglesDrawn.
void DrawObject(int slot);  // by kind; slots 0 and 1 frustum-culled
void DrawCourse();          // the course in its sorted order, culled
// Positions from to to - 1 of the course's sorted order, drawn as DrawCourse
// draws them: DrawCourse is DrawCourseGroups(0, SortedGroupCount).
void DrawCourseGroups(int from, int to);
void DrawCourseTinted(int tint);     // unit 0 only, flat tint (3 or 5, 100 the glow look)
void DrawObjectTextured(int slot);   // units 1 and 2 off, each group's texture
void DrawObjectKeepUnits(int slot);  // each group's texture, units 1 and 2 as they are
void DrawObjectShadowed(int slot);   // unit 1 keeps the caller's texture
void DrawObjectBoxes(int slot);      // the cube around each group's sphere

// Whether drawn pixels hide what lies behind them, in the current state
// (programs, detail, pass): an opaque texture under a kind whose drawing
// keeps its full alpha, drawn in white. What such pixels cover can be drawn
// after them, where the depth test drops it, without changing the picture.
// ObjectCovers: every drawn group of the slot as DrawObject draws it.
bool ObjectCovers(int slot);
// The length of the leading run of the course's sorted order whose groups
// cover what is behind them or are out of view this frame.
int CoveringCoursePrefix();
// Whether every drawn group of the slot is of kind 0 (texture only, no
// state of its own).
bool ObjectIsPlain(int slot);
// DrawObject for a slot of plain groups (kind 0), each group whose texture
// no pixel can minify in the current view sampled from its base level (see
// BaseLevelSampling, render/Texture.h): the same picture for less work.
void DrawPlainObjectMagnified(int slot);
// Whether no pixel of group g's triangles, drawn in the current modelview,
// projection and viewport, spans more than `limit` texels of a texture of
// width by height texels: a bound from each triangle's texel density, its
// farthest corner and the distance of its plane from the eye.
bool GroupMagnified(int g, int width, int height, float limit);
// While on, DrawObject, DrawCourseGroups and DrawPlainObjectMagnified (for
// a slot with groups of other kinds than 0) note the slots they draw: the
// only drawers that can put the composed ground shadow on unit 1. A slot
// drawn for the first time has the clouds drawn where it reads the shadow
// before its groups (ExtendShadowClouds, render/GroundShadow.h).
void TrackPlayViewDrawing(bool on);
// The slot counts as not yet drawn by a play view.
void ForgetPlayViewSlot(int slot);
// The texels of the composed ground shadow that the play view can read:
// those under the unit-1 coordinates of every group of the slots noted while
// tracking (in the frames since lists were last recorded), with the
// neighbours a linear filter reads. Sets box to x0, y0, x1, y1 in texels (x1
// and y1 past the last) and returns true; false when nothing was noted, when
// lists were recorded since the last call (a new hole or new objects: the
// notes start again) or a group's list was recorded elsewhere.
bool PlayViewShadowReads(int box[4]);

#endif
