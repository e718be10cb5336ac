#include "render/Render.h"

#include <GL/gl.h>

// Placeholder: the frame render (shadow, reflection and scene passes, then the
// overlay) replaces this. Until then a frame only clears to the clear colour.
void RenderFrame() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }
