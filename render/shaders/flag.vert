#version 120
// The flag: cloth that waves more the further it hangs from the pole's top.
uniform float Trans;  // the wave's phase
uniform float Ypos;   // the top of the flag group
varying vec2 baseUv;
varying float fold;

void main() {
    vec4 p = gl_Vertex;
    float along = clamp(gl_MultiTexCoord0.x, 0.0, 1.0);  // 0 at the pole
    float below = clamp((Ypos - p.y) * 0.5, 0.0, 1.0);
    float w = sin(Trans * 6.0 - along * 7.0);
    p.z += w * 0.35 * along;
    p.x += cos(Trans * 5.0 - along * 5.0) * 0.1 * along * (0.5 + below);
    fold = 0.8 + 0.2 * w;
    baseUv = gl_MultiTexCoord0.xy;
    gl_FrontColor = gl_Color;
    gl_Position = gl_ModelViewProjectionMatrix * p;
}
