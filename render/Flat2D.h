// The flat projection the menus, the HUD and the loading picture draw in.
#ifndef ZIBRO_RENDER_FLAT2D_H
#define ZIBRO_RENDER_FLAT2D_H

// The box drawn in: x from 0 to width left to right, y from 0 to height,
// downwards from the top-left corner when yDown, else upwards from the
// bottom-left. It fills a viewport of viewportWidth by viewportHeight pixels
// at the window's lower-left corner; 0 by 0 is the whole screen.
struct FlatBox {
    double width, height;
    bool yDown;
    int viewportWidth = 0, viewportHeight = 0;
};

// What else a flat set-up changes, besides the viewport, the projection, an
// identity model-view and culling (off, so that mirrored pictures turned
// around still show).
enum FlatState : unsigned {
    kFlatClearDepth = 1u << 0,   // the depth buffer is cleared
    kFlatNoDepthTest = 1u << 1,  // depth testing off
    kFlatTextured = 1u << 2,     // texture unit 0 active with 2D textures on
    kFlatBlend = 1u << 3,        // blending on
    kFlatAlphaOver = 1u << 4,    // the blend function lays source alpha over what is there
    kFlatAlphaTest = 1u << 5,    // fully clear pixels are dropped
};

// Sets up flat drawing in box; the matrix mode is left at model-view. Each
// caller restores what it wants back itself.
void BeginFlat2D(const FlatBox& box, unsigned state);

#endif
