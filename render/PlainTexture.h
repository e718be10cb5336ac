// A plain textured draw (unit 0's texture modulated by the colour, nothing
// else on) through a fragment program of its own instead of the fixed
// pipeline's. The vertices still go through the fixed pipeline, and the
// program does the fixed pipeline's sums, so the picture is the same; it
// costs less per pixel on llvmpipe.
#ifndef ZIBRO_RENDER_PLAINTEXTURE_H
#define ZIBRO_RENDER_PLAINTEXTURE_H

// Binds the plain program for the draws of its scope when the state is one
// it draws the same (GLSL programs available, no program bound, unit 0's 2D
// texture on in modulate mode, units 1 to 3 off, no fog, no colour sum, no
// lighting), and unbinds it at the end. In any other state it does nothing.
class PlainTexturing {
public:
    PlainTexturing();
    ~PlainTexturing();
    PlainTexturing(const PlainTexturing&) = delete;
    PlainTexturing& operator=(const PlainTexturing&) = delete;
    bool active() const { return active_; }

private:
    bool active_ = false;
};

// A new context has none of the old one's programs (InitGraphics).
void ForgetPlainTextureProgram();

#endif
