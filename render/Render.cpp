#include "render/Render.h"

#include <GL/gl.h>

#include "game/Ball.h"
#include "game/Elements.h"
#include "game/GameState.h"

int PassToggle = 0;

// Placeholder: the frame render (shadow, reflection and scene passes, then the
// overlay) replaces this. Until then a frame clears to the clear colour and
// runs the frame's logic at its places: the ball is read first, the golfer's
// box is moved last.
void RenderFrame() {
    UpdateBallPosition();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (Pause == 0) UpdateGolferBody();
}
