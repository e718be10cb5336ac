#version 120
// The blur passes over the 256 by 256 scene texture.
varying vec2 uv;

void main() {
    uv = gl_MultiTexCoord0.xy;
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}
