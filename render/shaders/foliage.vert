#version 120
// Tree crowns: the higher a leaf, the more it moves in the wind.
uniform float Trans;
uniform float Ypos;  // the top of the crown
varying vec2 baseUv;
varying vec2 shadowUv;
varying float light;

void main() {
    vec4 p = gl_Vertex;
    float depth = clamp((Ypos - p.y) * 0.08, 0.0, 1.0);  // 0 at the top
    float sway = 1.0 - depth;
    p.x += sin(Trans * 2.0 + p.z * 0.2) * 0.5 * sway;
    p.z += cos(Trans * 1.7 + p.x * 0.2) * 0.4 * sway;
    light = 1.0 - 0.35 * depth;
    baseUv = gl_MultiTexCoord0.xy;
    shadowUv = gl_MultiTexCoord1.xy;
    gl_FrontColor = gl_Color;
    gl_Position = gl_ModelViewProjectionMatrix * p;
}
