#version 120
// Plants off the course: the same sway, no ground shadow.
uniform float Trans;
varying vec2 baseUv;
varying float swayShade;

void main() {
    vec4 p = gl_Vertex;
    float lift = clamp(1.0 - gl_MultiTexCoord0.y, 0.0, 1.0);
    float s = sin(Trans * 4.0 + p.z * 0.5 + p.x * 0.3);
    p.x += s * 0.25 * lift;
    swayShade = 0.9 + 0.1 * s * lift;
    baseUv = gl_MultiTexCoord0.xy;
    gl_FrontColor = gl_Color;
    gl_Position = gl_ModelViewProjectionMatrix * p;
}
